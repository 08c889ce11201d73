/* Parses MQL sources with the tree-sitter C++ grammar and reports what the grammar had to
 * invent or skip: a missing ";", ")" or "}" and text that fits nowhere. MQL's own input
 * keywords are blanked first (same length, so positions stay true). It cannot tell an unknown
 * name; the C++ build of the sources does. Usage: mql_syntax_check FILE...; exit 1 when a
 * file has a fault. Built by scripts/check_ea.sh. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tree_sitter/api.h>

const TSLanguage *tree_sitter_cpp(void);

static bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/* Blanks every "input" and "sinput" that stands as a word at the start of a line. */
static void blank_inputs(char *text, size_t size) {
  static const char *const words[] = {"input", "sinput"};
  for (size_t at = 0; at < size; at++) {
    if (at > 0 && text[at - 1] != '\n') continue;
    size_t start = at;
    while (start < size && (text[start] == ' ' || text[start] == '\t')) start++;
    for (int w = 0; w < 2; w++) {
      const size_t n = strlen(words[w]);
      if (start + n < size && strncmp(text + start, words[w], n) == 0 &&
          !is_word_char(text[start + n])) {
        memset(text + start, ' ', n);
      }
    }
  }
}

static int report(const char *path, TSNode node, const char *source) {
  int faults = 0;
  if (ts_node_is_missing(node) || ts_node_is_error(node)) {
    const TSPoint at = ts_node_start_point(node);
    if (ts_node_is_missing(node)) {
      fprintf(stderr, "%s:%u:%u: missing \"%s\"\n", path, at.row + 1, at.column + 1,
              ts_node_type(node));
    } else {
      const uint32_t from = ts_node_start_byte(node);
      uint32_t to = ts_node_end_byte(node);
      if (to - from > 40) to = from + 40;
      fprintf(stderr, "%s:%u:%u: cannot parse \"%.*s\"\n", path, at.row + 1, at.column + 1,
              (int)(to - from), source + from);
    }
    faults++;
  }
  const uint32_t children = ts_node_child_count(node);
  for (uint32_t i = 0; i < children; i++) faults += report(path, ts_node_child(node, i), source);
  return faults;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: mql_syntax_check FILE...\n");
    return 2;
  }
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_cpp());
  int faults = 0;
  for (int i = 1; i < argc; i++) {
    FILE *f = fopen(argv[i], "rb");
    if (!f) {
      fprintf(stderr, "%s: cannot be read\n", argv[i]);
      faults++;
      continue;
    }
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *text = malloc((size_t)size + 1);
    const size_t got = fread(text, 1, (size_t)size, f);
    fclose(f);
    text[got] = '\0';
    blank_inputs(text, got);
    TSTree *tree = ts_parser_parse_string(parser, NULL, text, (uint32_t)got);
    faults += report(argv[i], ts_tree_root_node(tree), text);
    ts_tree_delete(tree);
    free(text);
  }
  ts_parser_delete(parser);
  if (faults == 0) printf("mql_syntax_check: %d files, no faults\n", argc - 1);
  return faults == 0 ? 0 : 1;
}

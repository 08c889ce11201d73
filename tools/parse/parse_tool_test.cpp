// Runs qv-parse as a child process on a few input lines (the input goes through a pipe,
// never into a command line) and checks each output line.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// posix_spawn takes the environment explicitly; passing environ gives the child this process's
// environment.
extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

// Writes `input` to the tool's standard input from a temporary file and returns its
// standard output; `mode`, when given, is the tool's one argument.
std::string run_tool(const std::string& input, std::string mode = {}) {
  // The whole input sits in a temporary file before the child starts, and the output is read only
  // after it exits, so neither side can stall on a full pipe.
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(in && out);
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  // The child's standard input is a duplicate of this descriptor and shares its file offset, so
  // the rewind makes the child read from the start.
  std::rewind(in);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(in), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
  std::string path = QV_TOOL_PATH;
  // With no mode the middle slot is null and ends argv, so the tool runs with no argument at all.
  std::array<char*, 3> argv{path.data(), mode.empty() ? nullptr : mode.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn does not search PATH, so QV_TOOL_PATH must name the executable by its path.
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  // Every run here, the help run included, must exit normally with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string result;
  // The child wrote through a duplicate of this descriptor and moved the shared offset to the end,
  // so rewind before reading.
  std::rewind(out);
  std::array<char, 4096> buf;
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), out)) > 0;)
    result.append(buf.data(), n);
  std::fclose(in);
  std::fclose(out);
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by '\n' becomes a line. For "a\nb" the result is {"a"} and start stops at 2,
  // not 3, so the check below reports the missing final break.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "output must end with a line break";
  return lines;
}

// A non-JSON line and a line without "text" sit among the valid requests, and each still gets its
// own answer; the run does not end at the first error.
TEST(ParseTool, OneAnswerPerLine) {
  const std::string input =
      R"({"text": "GOLD BUY 4272\nSL 4262\nTP1 4280\nTP2 4290", "provider": {"lots": 0.1}})"
      "\n"
      R"({"text": "hello", "provider": null})"
      "\n"
      "this is not json\n"
      R"({"text": "Move SL to 4121", "provider": null})"
      "\n"
      R"({"text": "Good morning \u00e9t\u00e9", "provider": null, "rules": {"ignore": ["good morning \u00e9t\u00e9", "good"]}})"
      "\n"
      R"({"provider": {}})"
      "\n";
  const auto lines = lines_of(run_tool(input));
  ASSERT_EQ(lines.size(), 6u);

  // The file text carries the fixed uid 1, provider P, chat -1001234567890, message 7 and time
  // 1700000000 that the tool uses. It pads the two take-profits to four with 0.0, and the lots
  // come from the provider object.
  EXPECT_EQ(
      lines[0],
      R"({"sig":{"symbol":"XAUUSD","dir":"BUY","entry_lo":4272.0,"entry_hi":4272.0,"sl":4262.0,)"
      R"("tps":[4280.0,4290.0,0.0,0.0],"lots":0.1},"reason":null,)"
      R"("describe":"BUY XAUUSD  entry 4272  SL 4262  TP 4280 / 4290  lots 0.1",)"
      R"("file":"VER=3\r\nUID=1\r\nPROVIDER=P\r\nPKEY=-1001234567890\r\n)"
      R"(CHAT=-1001234567890\r\nMSG=7\r\nTIME=1700000000\r\nACTION=TRADE\r\n)"
      R"(SYMBOL=XAUUSD\r\nDIR=BUY\r\nENTRY_LO=4272.0\r\nENTRY_HI=4272.0\r\n)"
      R"(SL=4262.0\r\nTP1=4280.0\r\nTP2=4290.0\r\nTP3=0.0\r\nTP4=0.0\r\n)"
      R"(LOTS=0.1\r\nMPRICE=0.0\r\nMPCT=0.0\r\nMBE=0\r\nMLEVEL=0\r\n"})");
  EXPECT_EQ(lines[1], R"({"sig":null,"reason":"no BUY/SELL","describe":null,"file":null})");
  // Only the presence of "error" is checked here, not its wording.
  EXPECT_TRUE(Json::parse(lines[2]).contains("error"));
  EXPECT_EQ(Json::parse(lines[3])["sig"]["action"], "MODIFY_SL");
  EXPECT_EQ(Json::parse(lines[3])["sig"]["price"], 4121.0);
  const std::string command_file = Json::parse(lines[3])["file"];
  EXPECT_NE(command_file.find("\r\nACTION=MODIFY_SL\r\n"), std::string::npos);
  EXPECT_NE(command_file.find("\r\nMPRICE=4121.0\r\n"), std::string::npos);
  // The stored phrase comes back as UTF-8, unescaped; the first phrase that occurs wins.
  EXPECT_EQ(
      lines[4],
      R"({"sig":null,"reason":"matched custom ignore rule: 'good'","describe":null,"file":null})");
  // A provider without "text" is refused with an error line rather than parsed.
  EXPECT_TRUE(Json::parse(lines[5]).contains("error"));
}

TEST(ParseTool, HelpSaysHowToUseItWithoutWaitingForInput) {
  // Empty input: the tool must print the usage and exit without waiting to read standard input.
  const std::string help = run_tool("", "--help");
  for (const char* part : {"Usage: qv-parse", "--fmt-detect", "--fmt-build", "\"provider\""}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

// A command the message holds back answers with its reason; a share with decimals reaches the
// signal file as written.
TEST(ParseTool, ManagementCommandsAsTheTraderMeansThem) {
  // A negated command, a question and a partial close with a decimal share, one per line.
  const std::string input = R"({"text": "Don't close yet", "provider": null})"
                            "\n"
                            R"({"text": "Should we close?", "provider": null})"
                            "\n"
                            R"({"text": "Close 12.5%", "provider": null})"
                            "\n";
  const auto lines = lines_of(run_tool(input));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            R"({"sig":null,"reason":"command negated (DON'T CLOSE) - no action","describe":null,)"
            R"("file":null})");
  EXPECT_EQ(Json::parse(lines[1])["reason"],
            "question, not an order (SHOULD WE CLOSE?) - no action");
  // The decimal share must reach the signal file unrounded, as MPCT=12.5.
  const Json partial = Json::parse(lines[2]);
  EXPECT_EQ(partial["sig"]["action"], "CLOSE_PARTIAL");
  const std::string file = partial["file"];
  EXPECT_NE(file.find("\r\nACTION=CLOSE_PARTIAL\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\nMPCT=12.5\r\n"), std::string::npos) << file;
}

TEST(ParseTool, NonAsciiTextInAReasonStaysUtf8) {
  const auto lines =
      lines_of(run_tool(R"({"text": "GOLD BUY", "provider": {"require_words": "\u00e9t\u00e9"}})"
                        "\n"));
  ASSERT_EQ(lines.size(), 1u);
  const Json out = Json::parse(lines[0]);
  const std::string reason = out["reason"];
  // rfind with position 0 is a starts-with check on the reason.
  EXPECT_EQ(reason.rfind("missing required word '", 0), 0u) << reason;
  // Written as UTF-8 bytes, not as \u escapes.
  EXPECT_NE(lines[0].find("\xC3\xA9"), std::string::npos) << lines[0];
}

TEST(ParseTool, FormatDetect) {
  // A range, labelled numbers, a message without numbers and a request without "text".
  const std::string input = R"({"text": "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295"})"
                            "\n"
                            R"({"text": "no numbers"})"
                            "\n"
                            R"({"roles": []})"
                            "\n";
  const auto lines = lines_of(run_tool(input, "--fmt-detect"));
  ASSERT_EQ(lines.size(), 3u);
  // Both ends of the 4301-4305 range come back as ENTRY with an empty label, while 4312 and 4295
  // take the SL and TP labels that precede them.
  EXPECT_EQ(
      lines[0],
      R"([{"value":"4301","label":"","role":"ENTRY"},{"value":"4305","label":"","role":"ENTRY"},)"
      R"({"value":"4312","label":"SL","role":"SL"},{"value":"4295","label":"TP","role":"TP"}])");
  // A text with no numbers gives an empty array, not an error.
  EXPECT_EQ(lines[1], "[]");
  EXPECT_EQ(lines[2], R"({"error":"\"text\" must be a string"})");
}

TEST(ParseTool, FormatBuild) {
  // The number pattern as it appears inside a dumped JSON string, with each backslash doubled.
  const std::string num = R"((?<![0-9.])\\d+(?:\\.\\d+)?(?![0-9]))";
  const std::string input =
      R"({"text": "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288", "roles": ["ENTRY", "IGNORE", "SL", "TP", "TP"]})"
      "\n"
      R"({"text": "BUY 4272", "roles": ["ENTRY", 5]})"
      "\n"
      R"({"text": "BUY 4272", "roles": ["entry"]})"
      "\n"
      R"({"text": "BUY 4272"})"
      "\n"
      "[1, 2]\n";
  const auto lines = lines_of(run_tool(input, "--fmt-build"));
  ASSERT_EQ(lines.size(), 5u);
  // Five roles for five numbers: the IGNORE on 4305 gives it no capture group, and the second TP
  // is wrapped in an optional (?:...)? group.
  EXPECT_EQ(lines[0], R"({"pattern":"^[^0-9]*?()" + num + R"()[\\s\\S]*?\\bSL[^A-Z0-9]*?()" + num +
                          R"()[\\s\\S]*?\\bTP[^A-Z0-9]*?()" + num +
                          R"()(?:[\\s\\S]*?\\bTP[^A-Z0-9]*?()" + num + R"())?"})");
  // A non-string role is reported before any role's name is checked.
  EXPECT_EQ(lines[1], R"({"error":"every role must be a string"})");
  // Role names must match exactly; lowercase "entry" is refused.
  EXPECT_EQ(lines[2], R"({"error":"every role must be ENTRY, SL, TP or IGNORE"})");
  EXPECT_EQ(lines[3], R"({"error":"\"roles\" must be a list"})");
  // A JSON array parses but is refused because it is not an object.
  EXPECT_EQ(lines[4], R"({"error":"not a JSON object"})");
}

}  // namespace

// How a management command is meant where it stands. Channels write the words of a command in
// messages that do not give it now: "don't close yet", "should we close?", "close if it drops
// below 2640", "we may close early". A CommandContext reads the words around the commands of one
// message once, then tells for the span a command pattern matched whether the message gives that
// command or holds it back, and which of its words do. Pure; a context reads the text it was built
// on and is used by one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/regex.h"

namespace qv {

enum class CommandKind {
  kMove,   // a stop-loss, take-profit or breakeven move
  kClose,  // a close, exit or partial close, or a close-trigger phrase
  kLevel,  // a take-profit level, or the last one, reported reached
};

enum class CommandMood {
  kGiven,        // the message gives the command
  kNegated,      // "don't close", "no need to move SL to BE", "TP1 not hit yet"
  kAsked,        // "should we close?", "do we move SL to BE"
  kConditional,  // it waits for a price, a level or a time: "close if...", "close at 2650"
  kIntended,     // a close only announced or considered: "we will close", "may close early"
};

struct CommandReading {
  CommandMood mood = CommandMood::kGiven;
  std::string_view words;  // the words of the text that hold the command back; empty if given
};

class CommandContext {
 public:
  // `t` is the normalised text the command patterns read (white space squeezed or not); it must
  // outlive the context.
  explicit CommandContext(std::string_view t);

  // How the command that a pattern matched at [begin, end) of the text is meant.
  CommandReading reading(size_t begin, size_t end, CommandKind kind) const;

 private:
  // A sentence ends at a line break or at ".", "!", "?" or ";" (a point inside a number aside).
  struct Sentence {
    size_t begin;
    size_t end;        // where the marks that end it start
    size_t marks_end;  // where those marks end
    // Where the question it asks starts; npos when it asks none. A sentence that ends with "?"
    // asks from its first question word on ("TP1 hit, who is still in?" reports TP1), else
    // all of it; one that opens with a verb before its subject ("do we...") asks all of it.
    size_t asked_from = std::string_view::npos;
    // The first condition on a price, a level or a time, and its words.
    size_t first_condition = std::string_view::npos;
    std::string_view condition{};
  };
  // A clause ends where its sentence does, at ",", ":", "(", ")" or "|" (a comma or colon
  // inside a number aside), and before AND, BUT, THEN, OR and SO.
  struct Clause {
    size_t begin;
    size_t end;
    size_t sentence;
    bool now = false;  // says NOW, IMMEDIATELY, ASAP or RIGHT AWAY
    // Where the first condition in it starts, npos when none, and its words.
    size_t condition_at = std::string_view::npos;
    std::string_view condition{};
  };
  // A cue and the stretch of words it governs: a command that starts from `cue_end` up to
  // `reach` is the one the cue speaks of.
  struct Governed {
    size_t cue_begin;
    size_t cue_end;
    size_t reach;
    bool firm = true;  // an intention is a plan ("will"), not a possibility ("may")
  };

  void split();
  void find_conditions();
  std::vector<Governed> find_governed(const Regex& cue) const;
  Clause& clause_at(size_t pos);
  const Clause& clause_at(size_t pos) const;
  const Governed* governing(const std::vector<Governed>& cues, size_t pos) const;
  // The words of a close that waits for a price, a level or a time ("close at 2650", "exit
  // later") and that cover `pos`.
  std::optional<std::string_view> waiting_close(size_t pos) const;

  std::string_view t_;
  std::vector<Sentence> sentences_;
  std::vector<Clause> clauses_;
  std::vector<Governed> negations_;
  std::vector<Governed> intentions_;
  std::vector<std::pair<size_t, size_t>> waits_;
};

}  // namespace qv

// How a management command is meant where it stands. Channels write the words of a command in
// messages that do not give it: "don't close yet", "no need to move SL to BE". A
// CommandContext reads the words around the commands of one message once, then tells for the
// span a command pattern matched whether the message gives that command or holds it back, and
// which of its words do. Pure; a context reads the text it was built on and is used by one
// thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qv {

enum class CommandKind {
  kMove,   // a stop-loss, take-profit or breakeven move
  kClose,  // a close, exit or partial close, or a close-trigger phrase
  kLevel,  // a take-profit level, or the last one, reported reached
};

enum class CommandMood {
  kGiven,    // the message gives the command
  kNegated,  // "don't close", "no need to move SL to BE", "TP1 not hit yet"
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
  // A cue and the stretch of words it governs: a command that starts from `cue_end` up to
  // `reach` is the one the cue speaks of.
  struct Governed {
    size_t cue_begin;
    size_t cue_end;
    size_t reach;
  };
  const Governed* governing(const std::vector<Governed>& cues, size_t pos) const;

  std::string_view t_;
  std::vector<Governed> negations_;
};

}  // namespace qv

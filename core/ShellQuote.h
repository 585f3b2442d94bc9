// The one way to put a word (a path, a label) into a shell script this program writes, and to
// read one back from a file written in shell form (os-release, user-dirs.dirs).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl::ShellQuote {

// The word in single quotes, each embedded ' written as '\''. Nothing inside single quotes is
// special to the shell, so "$(…)", backticks, blanks and globs stay literal text. A word
// holding NUL or a line break is refused (none): the shell would cut it, or a script that
// reads its output line by line could be misled.
std::optional<QString> quote(const QString& word);

// Every word quoted and joined with blanks; none when any word is refused.
std::optional<QString> join(const QStringList& words);

// One shell word from `text` at `pos`, the way a shell reads the value of an assignment: quoted
// and unquoted parts run together, single quotes keep everything, double quotes and bare text
// take a backslash as an escape; a blank ends the word. Nothing is expanded ("$HOME" stays as
// written). None when a quote is left open.
std::optional<QByteArray> readWord(const QByteArray& text, qsizetype pos = 0);

}  // namespace hl::ShellQuote

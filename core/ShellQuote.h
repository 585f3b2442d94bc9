// The one way to put a word (a path, a label) into a shell script this program writes.
#pragma once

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

}  // namespace hl::ShellQuote

#pragma once

#include <QString>

namespace vemo {

// `text` with its last two characters of each line (punctuation and blanks
// aside) joined by word joiners (U+2060), so no wrap at any width leaves a
// single character alone on a line's last row ("…权" / "限。" cannot
// happen; "…" / "权限。" can).
QString KeepLastCharactersTogether(const QString &text);

} // namespace vemo

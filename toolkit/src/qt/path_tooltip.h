// Tooltips that name files.
#pragma once

#include <QString>

namespace toolkit_detail {

/// path as a tooltip shows it: the same text, but a tooltip too wide for the screen may wrap
/// only after a '/'. Left as it is, the text engine breaks after a hyphen as well, and a name
/// such as "customer-deliveries" would read as a hyphenated word.
QString PathToolTip(const QString& path);

} // namespace toolkit_detail

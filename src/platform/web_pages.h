// The web view's pages: one HTML shell per page and one script that fills it from the JSON
// under /api/ and refreshes it while the station receives. Data only ever reaches the page as
// text nodes, so nothing received over the air can become markup.
#pragma once

#include <QByteArray>

#include <string>

namespace tellur::platform {

// "overview", "pictures", "messages" or "schedule".
QByteArray webPageHtml(const std::string& page);
QByteArray webPageScript();
QByteArray webPageStyle();

} // namespace tellur::platform

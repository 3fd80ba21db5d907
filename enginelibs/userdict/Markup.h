// Markup of dictionary articles: HTML escaping, XDXF (StarDict's "x" type)
// as HTML, and HTML read as plain text (what a page shows of it, for
// readers that show no HTML).
#pragma once

#include <string>
#include <string_view>

namespace pellora::userdict {

std::string EscapeHtml(std::string_view text);
std::string XdxfToHtml(std::string_view xdxf);
// Tags dropped (block ends as line breaks, scripts and styles with their
// contents), entities decoded, blank runs folded; lines trimmed, no empty ones.
std::string HtmlToText(std::string_view html);

}  // namespace pellora::userdict

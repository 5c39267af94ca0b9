/*
 * Holds the replace and find format lists as function-local statics built on first use. The find
 * list is "*.*", then every replace entry in order, then "*.mvk". The find list is also turned
 * into the file-dialog filter string.
 */
#include "common/FormatLists.h"

namespace quandrel {

const std::vector<std::string> &ReplaceFormatList()
{
    static const std::vector<std::string> list = {
        "*.txt", "*.html", "*.htm",  "*.cgi", "*.asp",  "*.php", "*.php3", "*.jsp", "*.java", "*.xml",
        "*.css", "*.js",   "*.aspx", "*.asa", "*.asax", "*.cs",  "*.vb",   "*.vbs", "*.pas",  "*.dpr",
        "*.cpp", "*.c",    "*.h",    "*.hpp", "*.rc",   "*.reg", "*.ini",  "*.diz", "*.nfo",  "*.bat"};
    return list;
}

const std::vector<std::string> &FindFormatList()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l{"*.*"};
        l.insert(l.end(), ReplaceFormatList().begin(), ReplaceFormatList().end());
        l.push_back("*.mvk");
        return l;
    }();
    return list;
}

std::string BuildFileDialogFilter(const std::vector<std::string> &findFormatList)
{
    std::string filter;
    // Starts at 1 to skip the leading "*.*", which is added once at the end under its own caption;
    // 32 entries give 31 "p|p" pairs.
    for (std::size_t i = 1; i < findFormatList.size(); ++i) {
        if (i > 1)
            filter += '|';
        filter += findFormatList[i] + '|' + findFormatList[i];
    }
    filter += "|all files ( *.* )|*.*";
    return filter;
}

}  // namespace quandrel

/*
 * Replaces a file in one step: the new content is completed and forced under a second name, and
 * only then renamed over the target, so a failure before the rename leaves the target untouched.
 */
#include "srl/xml/xml_file.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/directory.h"
#include "platform/filepath.h"
#include "platform/unbuffered_file.h"

namespace trel::xml_file_detail {

bool replace_file(const char* path, const std::function<void(ofstream_xml&)>& write)
{
    const std::string target(path);
    // Being in the target's own directory keeps the rename within one file system.
    const std::string temp = target + ".tmp";
    // A leftover (or a link planted there) is not written through.
    std::remove(temp.c_str());
    {
        ofstream_xml os(temp.c_str(), std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
        if (!os.is_open())
            return false;
        try {
            write(os);
        } catch (...) {
            os.close();
            std::remove(temp.c_str());
            throw;
        }
        os.flush();
        os.close();
        // Stream error flags persist, so this one check covers the writes, the flush and the
        // close.
        if (os.fail()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    try {
        // Must precede the rename, or a crash could leave path naming incomplete data.
        unbuffered_file(filepath(temp)).sync();
    } catch (const std::exception&) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // The rename is durable only once the directory is.
    const filepath parent = filepath(target).parent();
    try {
        // An empty parent means the current directory.
        directory(parent.empty() ? filepath(".") : parent).sync();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace trel::xml_file_detail

#include "srl/xml/srl_node.h"

#include <sstream>

#include "srl/xml/srl_xml_priv.h"

namespace trel {

srl_node::srl_node(srl_xml_priv& owner) : _owner(owner), _cvt(&owner.converter()) {}

srl_node::~srl_node() = default;

std::string srl_node::version_text(const cls_base& cls)
{
    const cls_version v = cls.get_version();
    return v == cls_version::base_version() ? std::string() : static_cast<std::string>(v);
}

std::string srl_node::read_text(std::istream& is)
{
    std::ostringstream text;
    _encoder.decode(text, is, '<');
    return text.str();
}

void srl_node::skip_content(std::istream& is)
{
    // Depth 1 is the skipped element; every '<' opens a level and every "</"
    // closes the one it opened and one more.
    long depth = 1;
    int previous = 0;
    std::streamoff since_open = 0; // characters taken from the last '<' on
    for (;;) {
        const int c = is.get();
        if (c == std::istream::traits_type::eof())
            return;
        ++since_open;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            continue;
        if (c == '<') {
            ++depth;
            since_open = 1;
        } else if (c == '/' && previous == '<') {
            depth -= 2;
            if (depth <= 0) {
                is.seekg(-since_open, std::ios_base::cur);
                return;
            }
        }
        previous = c;
    }
}

} // namespace trel

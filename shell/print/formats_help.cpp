/*
 * Supplies the help text on the output formats as one string. The text restates rules that live in
 * the format classes and the text writers they use, such as the names list, simple and xml, the
 * separators and the escapes, so a change of output there needs the same change here.
 */
#include "shell/print/formats_help.h"

namespace orvane_admin {

// The string is built on the first call, which C++ makes safe between threads, and lasts until the
// program ends, so callers may keep the reference.
const std::string& formats_help()
{
    static const std::string text =
        "**Output formats** (--format)\n"
        "\n"
        ":json:    One JSON object per line: \"trel::objectid\", \"trel::class\", then the members; a member "
        "reached through a base class is keyed <base class>::<member>. In text, \\b \\f \\n \\r \\t and the other "
        "control characters (as \\u00XX) are escaped, and a byte that is not part of UTF-8 is written \\udcXX: "
        "each line is strict JSON, shows safely on a terminal and keeps every byte of the data.\n"
        ":list:    One line per member, <member path> : <value>, and an empty line after each object; text "
        "escaped as in json, without quotes.\n"
        ":simple:  One line per object: <id> <class> :  {<values>}; text quoted and escaped as in json.\n"
        ":xml:     One element per object, on one line, with an element per member; the lines wrapped in one "
        "root element are a namespace-well-formed XML document. Element names: each \"::\" of a class id or "
        "member path becomes \".\", every character other than an ASCII letter, digit, \"_\", \"-\" or \".\" "
        "becomes \"-\", and a name that would not begin with a letter or \"_\" gets a leading \"_\" "
        "(app::Person is app.Person, and in an app::Employee the member name of its base app::Person is "
        "app.Person.name). The format's own names have the prefix trel, declared as xmlns:trel=\"urn:trel\" on each "
        "object. In text, < > & \" ' "
        "are entities, tab, line feed, carriage return and U+007F to U+009F character references, and a "
        "character XML 1.0 cannot hold (the other control characters, U+FFFE, U+FFFF) is the element "
        "<trel:char code=\"XXXX\"/> with its code in hexadecimal; a byte that is not part of UTF-8 counts as "
        "the character U+DC00 + byte.\n"
        "\n"
        "An object id, of an object or held by a member (obj_id), prints as its 16 hexadecimal digits in every "
        "format (in json as a text). "
        "Wide strings print as UTF-8 in every format; a value UTF-8 cannot carry (an unpaired surrogate, a "
        "value above U+10FFFF) is written as the bytes of its longer bit pattern, each escaped as \\udcXX "
        "(in xml as <trel:char code=\"XXXX\"/>). With --meta_data each line is a JSON object of the object's "
        "class, id, stored version, last transaction, deleted flag and referenced objects, ids as 16 hex "
        "digits in quotes; the store keeps no access, change, creation or deletion times, which are null. "
        "Without pages, --max_objects is the most objects printed.\n";
    return text;
}

} // namespace orvane_admin

/*
 * Gives the query commands their shared handling of a line: finding where the query ends,
 * checking, help and tab completion. The typed name, which may be abbreviated, is replaced by the
 * full keyword, and the resulting text goes to trel::QueryParser; where the parser stops is mapped
 * back to the typed line. Completion runs the same parser on unfinished text and reads the
 * expected items and their columns out of its error messages, so it depends on their wording.
 * Class and field names come from the connected database through the shell's state.
 */
#include "shell/commands/query/cmd_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "client/odb.h"
#include "query/Expression.h"
#include "query/QueryParser.h"
#include "query/Tokenizer.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/srl_bin_reg.h"
#include "shell/commands/query/query_run.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

std::regex ecma(const char* pattern) { return std::regex(pattern, std::regex::ECMAScript); }

std::string without_trailing_space(const std::string& line)
{
    // The cast matters: std::isspace is undefined for a negative char, which a byte of a UTF-8
    // letter can be. A line of blanks comes out empty.
    std::size_t end = line.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])))
        --end;
    return line.substr(0, end);
}

// Parses the text; answers where the parser stopped and, through `failure`,
// every message of a syntax error, one per line (empty when the text is a
// query).
std::size_t parse_end(const std::string& text, std::string* failure)
{
    std::istringstream in(text);
    trel::QueryParser parser(in);
    // The parsed expression is destroyed at once; callers want just the stopping point and the
    // messages.
    try {
        std::unique_ptr<trel::Expression> parsed(parser.parse());
    } catch (const trel::exception_query_error& error) {
        // The line break after each message keeps completion working: the dot in its pattern does
        // not cross a line end, so two messages cannot run together into one match.
        if (failure)
            for (const std::string& line : error.errors())
                (*failure += line) += '\n';
    } catch (const std::exception& error) {
        if (failure)
            *failure = error.what();
    }
    // A negative position is raised to 0 before the cast, which would otherwise turn it into a
    // huge offset.
    return static_cast<std::size_t>(std::max<std::int32_t>(parser.query_end(), 0));
}

} // namespace

std::string cmd_query::query_class(const std::string& text)
{
    // The token after the first '<': a name, or any class id quoted.
    std::istringstream in(text);
    trel::Tokenizer tokens(in);
    // At most two tokens are tried as the '<', so it must come first or right after the keyword:
    // "select<Person>()" gives "Person", while a '<' deeper in the text is not taken for it.
    for (int n = 0; n < 2; ++n) {
        const trel::Tokenizer::token t = tokens.get();
        if (t._type == trel::Tokenizer::token::end_of_input)
            return {};
        if (t._type != trel::Tokenizer::token::open_angle)
            continue;
        const trel::Tokenizer::token cls = tokens.get();
        if (cls._type == trel::Tokenizer::token::identifier || cls._type == trel::Tokenizer::token::quoted_string)
            return cls._text;
        // Something other than a name or a quoted text follows the '<', as in "select<>": there is
        // no class to report.
        return {};
    }
    return {};
}

std::string cmd_query::written_class(const std::string& cls)
{
    // "app::Person" stays bare, while "h2::Box<int>" is quoted because of its angle brackets. An
    // empty id, or one that begins with a digit, is quoted too.
    const bool name = !cls.empty() && (std::isalpha(static_cast<unsigned char>(cls.front())) || cls.front() == '_') &&
                      std::all_of(cls.begin(), cls.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':';
                      });
    return name ? cls : "'" + trel::QueryParser::escape_string(cls) + "'";
}

query_options::query_options()
    : output_format(1, {"--format", "-f"}, "output format", ecma("json|xml|simple|list"),
                    [] { return std::string("json"); }),
      max_objects(1, {"--max_objects", "-m"}, "max number of objects in output", argument_base::any, [] { return 10; }),
      verbose(1, {"--verbose", "-v"}, "prints additional statistics ", argument_base::any, argument_base::empty),
      interactive(1, {"--interactive", "-i"}, "interactive mode", ecma("yes|no"), [] { return std::string("yes"); }),
      fetch_referenced_objects(1, {"--fetch_referenced_objects", "-r"}, "fetch_referenced_objects", ecma("yes|no"),
                               [] { return std::string("yes"); }),
      meta_data(1, {"--meta_data"}, "return meta data of objects rather than the objects", ecma("yes|no"),
                [] { return std::string("yes"); }),
      object_ids(1, {"--object_ids", "-o"}, "return ids of objects rather than the objects", ecma("yes|no"),
                 [] { return std::string("yes"); })
{
    // These lists repeat the words of the patterns given above, so a word added to one has to be
    // added to the other.
    output_format.closed_values({"json", "xml", "simple", "list"});
    interactive.closed_values({"yes", "no"});
    fetch_referenced_objects.closed_values({"yes", "no"});
    meta_data.closed_values({"yes", "no"});
    object_ids.closed_values({"yes", "no"});
}

// The first token that matches the option decides, and later repeats are ignored. "--interactive"
// alone and "--interactive=yes" are on, "--interactive=no" is off. An option that is not on the
// line is off: the "yes" defaults set in the constructor play no part here.
bool query_options::on(const optional_argument<std::string, mandatory_value>& option, const argv& line)
{
    for (const arg_value& token : line.tokens())
        if (option.match(token))
            return !token.has_value_separator() || token.value() != "no";
    return false;
}

std::vector<argument_base*> query_options::listed_arguments(unsigned listed)
{
    // The pointers lead into this object, so they hold for as long as it stays alive in the same
    // place. The options come out in the order of this table, whatever the values of their bits.
    const std::pair<unsigned, argument_base*> all[] = {
        {format_option, &output_format},      {max_objects_option, &max_objects},
        {verbose_option, &verbose},           {interactive_option, &interactive},
        {referenced_option, &fetch_referenced_objects}, {meta_data_option, &meta_data},
        {object_ids_option, &object_ids},
    };
    std::vector<argument_base*> chosen;
    for (const auto& [bit, option] : all)
        if (listed & bit)
            chosen.push_back(option);
    return chosen;
}

// listed_arguments reads members of query_options, so that base has to be built before cmd
// receives the list. C++ builds bases in the order in which the class declares them, not in the
// order written here; keep query_options ahead of cmd in the declaration.
cmd_query::cmd_query(shell& env, std::string name, std::string keyword, std::string description, unsigned listed)
    : query_options(), cmd(env, std::move(name), std::move(description), listed_arguments(listed), connected_any),
      keyword_(std::move(keyword))
{
}

bool cmd_query::match(const std::string& line, std::uint64_t& line_position, std::uint64_t& name_position) const
{
    if (!cmd::match(line, line_position, name_position))
        return false;
    // The name may stand abbreviated or with runs of blanks in the line: the
    // query is the keyword followed by what comes after the name there.
    const std::size_t after_name = static_cast<std::size_t>(line_position);
    const std::string text = keyword_ + without_trailing_space(line).substr(std::min(after_name, line.size()));
    const std::size_t end = parse_end(text, nullptr);
    // Maps the parser's stop back to the typed line. For "cou<A>()" with keyword "count",
    // after_name is 3 and the parsed text is "count<A>()"; a stop at 10 gives 3 + 10 - 5 = 8, the
    // end of the typed query. A stop within the keyword means that no query was read, and the
    // position stays just after the name.
    line_position = after_name + (end > keyword_.size() ? end - keyword_.size() : 0);
    return true;
}

std::optional<std::string> cmd_query::misfit(const argv& line) const
{
    // A query that does not parse is cut after its furthest token, so what
    // follows is no option; the run reports the syntax error instead.
    std::string failure;
    parse_end(query_text(line.command_text()), &failure);
    if (!failure.empty())
        return std::nullopt;
    // Reached when the query parses, so the position that match found is the query's real end and
    // the words after it can be checked as options.
    return cmd::misfit(line);
}

std::string cmd_query::query_text(const std::string& command_text) const
{
    std::uint64_t after_name = 0;
    std::uint64_t in_name = 0;
    // The call names cmd::match on purpose: this class's own match would move the position past
    // the query, and the query would be missing from the result. The return value is not looked
    // at; both positions start at 0 for that case.
    cmd::match(command_text, after_name, in_name);
    // The position is capped at the text's length, because substr throws when it starts beyond the
    // end.
    return keyword_ + command_text.substr(std::min<std::size_t>(after_name, command_text.size()));
}

// Gives the number to add to a column of query_text's result to get the column in the typed
// command. For "cou<A>()" with keyword "count" it is 3 - 0 - 5 = -2: the class at column 6 of
// "count<A>()" was typed at column 4.
long cmd_query::query_shift(const std::string& command_text) const
{
    std::uint64_t after_name = 0;
    std::uint64_t in_name = 0;
    cmd::match(command_text, after_name, in_name);
    // Counted from the command's first character: a given line begins with
    // a blank nobody typed.
    std::size_t first = 0;
    while (first < command_text.size() && std::isspace(static_cast<unsigned char>(command_text[first])))
        ++first;
    // Each part is made signed before subtracting, as the result is negative for an abbreviated
    // name.
    return static_cast<long>(std::min<std::size_t>(after_name, command_text.size())) - static_cast<long>(first) -
           static_cast<long>(keyword_.size());
}

std::string cmd_query::help_name() const { return name() + "<class>([<expression>])"; }

std::string cmd_query::details() const
{
    // Built on the first call and copied for each caller. The text spells out rules kept
    // elsewhere, such as the characters that written_class leaves unquoted, so a change to those
    // rules needs a change here.
    static const std::string text =
        "\n"
        ":<class>:       The class whose objects the query takes, those of its defined subclasses included "
        "whatever the order in which classes were defined and objects stored: a class the database holds "
        "objects or a definition of (\"list classes\" shows them), or a base a definition names; any other is "
        "refused. "
        "Written as it is when it is a name of letters, digits, _, . and :, else quoted: "
        "select<'h2::Box<int, std::string>'>().\n"
        ":<expression>:  One of the functions below; without it, every object of the class.\n"
        "\n"
        "**Functions**\n"
        "\n"
        "A <field> is a member of the class (a member of an embedded member as address.city, of a base as "
        "Base::member). A <set> is a function of the list or select<class>([<expression>]) of any class; a "
        "<value> is a literal (see Values) or count<class>([<expression>]). An object whose <field> holds a "
        "sequence (vector, list, set) is selected when any one of its items satisfies the comparison, so neq "
        "selects one that holds any item other than <value>.\n"
        "\n"
        ":eq(<field>, <value>):              Objects whose <field> equals <value>.\n"
        ":neq(<field>, <value>):             Objects whose <field> differs from <value>.\n"
        ":gt(<field>, <value>):              Objects whose <field> is greater than <value>.\n"
        ":lt(<field>, <value>):              Objects whose <field> is less than <value>.\n"
        ":gte(<field>, <value>):             Objects whose <field> is greater than or equal to <value>.\n"
        ":lte(<field>, <value>):             Objects whose <field> is less than or equal to <value>.\n"
        ":match(<field>, <regex>):           Objects whose text <field> matches the regular expression "
        "(ECMAScript) as a whole; members of other types never match.\n"
        ":in_seq(<field>, {<value>, ...}):   Objects whose <field> equals one of the values.\n"
        ":in(<field>, <set>):                Objects whose pointer, reference or object id <field> refers to "
        "an object of <set>; none for members of other types.\n"
        ":any_in(<field>, <set>):            The same as in.\n"
        ":not_in(<field>, <set>):            Objects whose pointer, reference or object id <field> refers to an "
        "object that is not in <set> (for a sequence: any item does); every object with a value for members "
        "of other types.\n"
        ":noitemsin(<field>, <set>):         The same as not_in.\n"
        ":all_in(<field>, <set>):            Objects whose <field> (a sequence of pointers, references or object "
        "ids) refers to every object of <set>; none when <set> is empty.\n"
        ":set_union(<set1>, <set2>):         Objects in either set.\n"
        ":set_isect(<set1>, <set2>):         Objects in both sets.\n"
        ":set_diff(<set1>, <set2>):          Objects of <set2> that are not in <set1>: the first set is "
        "subtracted from the second.\n"
        "\n"
        "**Values**\n"
        "\n"
        ":numbers:       42, -7, 2.5. A member of numbers compares by value: an integer member exactly (2.5 "
        "equals no integer; a number beyond the member's range equals none of its values and lies beyond all "
        "of them), a floating member with the number rounded to its own type. A quoted number ('42', 'nan', "
        "'-inf') compares the same; NaN sorts after every number and equals NaN, -0 equals 0. A text member "
        "compares with a number as with its digits as written.\n"
        ":texts:         'abc' or \"abc\", with the escapes \\' \\\" \\\\ \\n \\t \\r \\f \\b. A text member "
        "compares byte by byte, each byte as a signed number (so the bytes of UTF-8 letters sort before ASCII), "
        "a shorter text before a longer one it begins: no text sorts below its own beginning, nor below the "
        "empty text (an accented letter after 'a' sorts below 'ab' and above 'a'), with or without an index, "
        "in sequences of texts and in members of embedded objects alike.\n"
        ":8-bit members: char, unsigned char and uint8_t members (class trel::uint8) compare with a number by "
        "their byte's value, 0 to 255 (eq(kind, 1), lt(kind, 200)), and with a quoted text of one character "
        "by that character's byte (eq(letter, 'A') is eq(letter, 65)); any other text is refused. "
        "signed char and int8_t members (trel::sint8) are numbers from -128 to 127, wchar_t members the "
        "numbers of their characters.\n"
        ":true, false:   For bool members, which compare with 1 and 0 the same.\n"
        ":object ids:    Up to 16 hexadecimal digits, as the shell prints ids, quoted or not "
        "(eq(owner, '00000000004a1c2f')), for members that hold an object id.\n"
        "\n"
        "A value a member cannot be compared with is refused, saying what the member takes.\n"
        "\n"
        "**Members a query cannot reach**\n"
        "\n"
        "Wide texts (std::wstring), time points, maps, fixed-size arrays (T[N]), containers of objects or of "
        "containers, and members that hold an object of a class (compare one of its members instead, as "
        "address.city): select, count, erase and create index refuse each with the same message, naming the "
        "member and the reason.\n"
        "\n";
    return text;
}

completion cmd_query::complete(const std::string& line, int tab_count) const
{
    // The name first, then its query.
    std::uint64_t after_name = 0;
    std::uint64_t in_name = 0;
    // Until the whole name has been typed, the name itself is completed. From there on the text is
    // treated as a query.
    if (!cmd::match(line, after_name, in_name) || in_name < name().size())
        return cmd::complete(line, tab_count);
    completion found = query_completion(env(), query_text(line));
    // An empty answer means that the query already parses or that nothing known fits; the base
    // class then gets its turn with the whole line.
    if (!found.first.empty() || !found.second.empty())
        return found;
    return cmd::complete(line, tab_count);
}

namespace {

// One "expected" part of a syntax error: what the parser would have taken, and the offset in the
// parsed text where it wanted it.
struct expected_item {
    std::string name;
    int column;
};

// Every class id of the connected database, ascending, once each.
std::vector<std::string> class_ids(shell& sh)
{
    // The set sorts the ids and drops repeats. Without a connection the result is empty.
    std::set<std::string> ids;
    if (trel::odb* db = sh.state().db()) {
        sh.state().load_types();
        for (const auto& [srl, cls] : db->db_types())
            ids.insert(cls.text());
    }
    return {ids.begin(), ids.end()};
}

// The last '<' of the text outside quotes, or npos.
std::size_t last_open_angle(const std::string& text)
{
    std::size_t last = std::string::npos;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Inside quotes a backslash takes the next character with it, so an escaped quote does
            // not end the text. In "select<'h2::Box<int" the answer is 6: the second '<' lies in a
            // quote that is still open.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '<') {
            last = i;
        }
    }
    return last;
}

void type_completion(shell& sh, const std::string& text, std::vector<std::string>& candidates,
                     const std::string& expected, int& column)
{
    // Whatever was collected for earlier items is dropped here, so the class names replace it.
    candidates.clear();
    // Each as a query writes it: quoted when it is no name.
    if (sh.state().db())
        for (const std::string& cls : class_ids(sh))
            candidates.push_back(cmd_query::written_class(cls));
    // When a class name is expected, nothing of it has been typed yet, so the column stays where
    // the parser put it.
    if (expected != ">")
        return;
    // When ">" is expected, the parser took the typed name as finished, though it may be the
    // beginning of a longer one. So the name is cut out again from the last '<' on.
    const std::size_t open = last_open_angle(text);
    const std::size_t start = open == std::string::npos ? 0 : open + 1;
    const std::string typed = text.substr(start);
    const auto begins = [&](const std::string& c) { return c.compare(0, typed.size(), typed) == 0; };
    // ">" is offered when the typed text is a whole class id and no other id begins with it. With
    // both "Person" and "PersonList" known, "Person" counts two matches and both names are
    // offered.
    if (std::count_if(candidates.begin(), candidates.end(), begins) == 1) {
        const auto it = std::find_if(candidates.begin(), candidates.end(), begins);
        if (*it == typed) {
            candidates = {">"};
            return;
        }
    }
    // Moves the column back to the start of the name, so that the caller compares the candidates
    // with the typed part of it.
    column = static_cast<int>(start);
}

void field_completion(shell& sh, const std::string& text, std::vector<std::string>& candidates,
                      const std::string& expected, int& column)
{
    if (trel::odb* db = sh.state().db()) {
        const std::string cls = cmd_query::query_class(text);
        sh.state().load_types();
        std::set<std::string> members;
        // A class without a description leaves the set empty, and the candidates are then emptied
        // as well.
        if (const trel::type_desc_class* described = described_class(*db, cls))
            for (auto it = described->mbr_begin(); it != described->mbr_end(); ++it)
                members.insert((*it)->name().text());
        candidates.assign(members.begin(), members.end());
    }
    if (expected != ",")
        return;
    // As with ">" for classes, a "," expected after a name may mean that the name is unfinished:
    // after "eq(na" the typed part is "na", taken from the last '('.
    const std::size_t open = text.rfind('(');
    const std::size_t start = open == std::string::npos ? 0 : open + 1;
    const std::string typed = text.substr(start);
    const auto begins = [&](const std::string& c) { return c.compare(0, typed.size(), typed) == 0; };
    // The count has to be tested first: it guarantees that find_if finds an element that may be
    // dereferenced.
    if (std::count_if(candidates.begin(), candidates.end(), begins) == 1 &&
        *std::find_if(candidates.begin(), candidates.end(), begins) == typed) {
        candidates = {","};
        return;
    }
    column = static_cast<int>(start);
}

} // namespace

completion cmd_query::query_completion(shell& sh, const std::string& line)
{
    // Picks the expected item, the line and the column out of a parser message. If the parser's
    // wording changes, nothing matches and completion silently offers nothing.
    static const std::regex failure_pattern(", expected\\s+(.+)\\s+\\(line\\s+(\\d+),\\s+(\\d+)\\)",
                                            std::regex::ECMAScript);
    const std::string text = without_trailing_space(line);
    std::string failure;
    parse_end(text, &failure);
    // Text that parses is a finished query and needs no more characters.
    if (failure.empty())
        return {empty_string, {}};
    std::vector<expected_item> items;
    for (auto it = std::sregex_iterator(failure.begin(), failure.end(), failure_pattern); it != std::sregex_iterator();
         ++it) {
        // A token of the query is quoted in the message too: a column that
        // is no int is no column the parser wrote.
        const std::string digits = (*it)[3].str();
        int column = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), column).ec == std::errc())
            items.push_back({(*it)[1].str(), column});
    }
    if (items.empty())
        return {empty_string, {}};
    // The first message sets the position to complete at; items are used as long as they name that
    // same column.
    int column = items.front().column;
    std::vector<std::string> candidates;
    for (const expected_item& item : items) {
        // type_completion and field_completion can move the column back. The next item then no
        // longer agrees with it and ends the loop, so names and items meant for another position
        // are not mixed.
        if (item.column != column)
            break;
        if (item.name == "type identifier" || item.name == ">")
            type_completion(sh, text, candidates, item.name, column);
        else if (item.name == "field identifier" || item.name == ",")
            field_completion(sh, text, candidates, item.name, column);
        else if (item.name == "constant")
            candidates.push_back("<" + item.name + ">");
        else
            candidates.push_back(item.name);
    }
    // What already stands from the column on. A column at or beyond the end, or a negative one,
    // gives an empty text, which every candidate begins with.
    const std::string typed =
        column >= 0 && static_cast<std::size_t>(column) < text.size() ? text.substr(static_cast<std::size_t>(column))
                                                                     : std::string();
    std::vector<std::string> kept;
    for (const std::string& c : candidates)
        if (c.compare(0, typed.size(), typed) == 0)
            kept.push_back(c);
    if (kept.empty())
        return {empty_string, {}};
    // For "select<Per" with "Person" and "Personal" known, the column is moved back to 7, typed is
    // "Per" and the common beginning is "Person". The answer is "son" to insert, along with both
    // names to show.
    const std::string common = common_begin(kept.begin(), kept.end(), [](const std::string& s) { return s; });
    // Capping the start at the length of common keeps substr from throwing.
    return {common.substr(std::min(typed.size(), common.size())), std::move(kept)};
}

} // namespace orvane_admin

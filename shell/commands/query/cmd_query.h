#pragma once
// The base of the query commands "select", "erase", "count" and
// "request": a line is the command word, a query of the query language
// ("<class>" and an optional "(expression)") and then options. The base
// tells the shell where the query ends, so that the query's '<' and '>'
// are never taken for redirections; it owns the options the commands and
// the object printer read, the help texts, and Tab completion of a partly
// typed query.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/argv.h"
#include "shell/cmd.h"

namespace orvane_admin {

// The seven options of the query commands. A base of its own, built before
// the command, so that a command can list which of them it offers.
struct query_options {
    // Which options a command lists (help, completion); every option is
    // read when typed, listed or not.
    enum listed : unsigned {
        format_option = 1,
        max_objects_option = 2,
        verbose_option = 4,
        interactive_option = 8,
        referenced_option = 16,
        meta_data_option = 32,
        object_ids_option = 64,
    };

    query_options();
    std::vector<argument_base*> listed_arguments(unsigned listed);

    // Whether a yes|no option is on in the line: typed bare or with any
    // value but "no".
    static bool on(const optional_argument<std::string, mandatory_value>& option, const argv& line);

    optional_argument<std::string, mandatory_value> output_format;
    // The page size when the printer pages; otherwise, when typed, the
    // most objects printed.
    optional_argument<int, mandatory_value> max_objects;
    optional_argument<std::string, mandatory_value> verbose;
    optional_argument<std::string, mandatory_value> interactive;
    optional_argument<std::string, mandatory_value> fetch_referenced_objects;
    // No short name: "-m" is max_objects'.
    optional_argument<std::string, mandatory_value> meta_data;
    optional_argument<std::string, mandatory_value> object_ids;
};

class cmd_query : public query_options, public cmd {
public:
    // `keyword` is the query language's word the command's query begins
    // with: the command's name, except for "request", whose text after its
    // name is a selection. `listed`: the query_options::listed bits.
    cmd_query(shell& env, std::string name, std::string keyword, std::string description, unsigned listed);

    // The name as cmd matches it; the line is cut where the query's parse
    // stopped (just after the query, or after the furthest token read when
    // it does not parse).
    bool match(const std::string& line, std::uint64_t& line_position, std::uint64_t& name_position) const override;
    std::string help_name() const override;
    std::string details() const override;
    // The query first; once it parses, or when it offers nothing, the
    // options.
    completion complete(const std::string& line, int tab_count) const override;
    // Nothing while the query does not parse (its run says why).
    std::optional<std::string> misfit(const argv& line) const override;

    // The query text of a line's command text: the keyword and what
    // follows the command's name.
    std::string query_text(const std::string& command_text) const;
    // Where a column of query_text stands in the command text, counted from
    // its first character that is not white space: that many characters
    // further on.
    long query_shift(const std::string& command_text) const;

    // The class id of a query text (the name or quoted text after its first
    // '<'); empty when it has none.
    static std::string query_class(const std::string& text);
    // A class id as a query writes it: as it is when it is a name, else
    // quoted.
    static std::string written_class(const std::string& cls);

    // Completion of a query text from what its parser expected next: class
    // ids of the connected database, member names of the query's class,
    // "<constant>" for a value, and the grammar's keywords and punctuation.
    static completion query_completion(shell& sh, const std::string& text);

private:
    std::string keyword_;
};

} // namespace orvane_admin

#pragma once
// "select<class>([<expression>])": prints the selected objects, their
// metadata (--meta_data) or their ids (--object_ids) page by page through
// the object printer; with --fetch_referenced_objects the objects they
// refer to come along and are printed too.

#include "shell/commands/query/cmd_query.h"

namespace orvane_admin {

class cmd_select : public cmd_query {
public:
    explicit cmd_select(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;
    // The query language, then the output formats.
    std::string details() const override;

    // One form of the run: T is trel::object_meta_data, trel::obj_id or
    // trel::internalized_instance.
    template <class T>
    bool run_query(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
                   const argv& args);
};

} // namespace orvane_admin

/*
 * Asks the server for the indices that match a filter and prints them in the detail the line's
 * switches choose. run() folds the switches into one settings object, fetches the list, compiles
 * the filter and leaves the layout to write_index_listing(). A failure from the request onward
 * ends as an ERROR line; without a connection nothing is printed and the command still returns
 * true.
 */
#include "shell/commands/index/cmd_list_indices.h"

#include <iostream>
#include <regex>
#include <stdexcept>

#include "client/odb.h"
#include "error/server_exceptions.h"
#include "server/types/index_desc.h"
#include "shell/commands/index/index_listing.h"
#include "shell/failure_text.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

// Stands where the other arguments have emptystr, because run() reads the filter without asking
// whether it was given; ".*" matches every id, so the default narrows nothing.
struct any_filter {
    std::string operator()() const { return ".*"; }
};

} // namespace

cmd_list_indices::cmd_list_indices(shell& env)
    : cmd(env, "list indices", "Lists indices.",
          {&name_filter_, &file_path_, &base_classes_, &sub_classes_, &options_, &field_indices_, &cache_info_,
           &block_info_, &properties_, &all_},
          connected_any),
      name_filter_(0, {"filter"}, "index name regex", argument_base::any, any_filter{},
                   argument_base::class_completion),
      file_path_(1, {"--file_path", "-f"}, "display file path to index", argument_base::any, argument_base::emptystr{}),
      base_classes_(2, {"--base_classes", "-b"}, "display base classes", argument_base::any, argument_base::emptystr{}),
      sub_classes_(3, {"--sub_classes", "-s"}, "display sub classes", argument_base::any, argument_base::emptystr{}),
      options_(4, {"--options", "-o"}, "show index options", argument_base::any, argument_base::emptystr{}),
      field_indices_(5, {"--field_indices", "-fi"}, "show field indices", argument_base::any,
                     argument_base::emptystr{}),
      cache_info_(6, {"--cache_info", "-ci"}, "show cache info", argument_base::any, argument_base::emptystr{}),
      block_info_(7, {"--block_info", "-bi"}, "show block info", argument_base::any, argument_base::emptystr{}),
      properties_(8, {"--properties", "-p"}, "show configuration options", argument_base::any,
                  argument_base::emptystr{}),
      all_(9, {"--all", "-a"}, "show all details", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_list_indices::run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv& args)
{
    const std::string filter = *name_filter_(args);
    const bool all = all_.defined(args);
    index_listing_settings settings;
    // "--all" turns on all six settings. Otherwise each follows its own switch: "--file_path" with
    // "--cache_info" sets file_path and cache and leaves the other four off.
    settings.file_path = all || file_path_.defined(args);
    settings.base_classes = all || base_classes_.defined(args);
    settings.sub_classes = all || sub_classes_.defined(args);
    settings.cache = all || cache_info_.defined(args);
    settings.blocks = all || block_info_.defined(args);
    settings.properties = all || properties_.defined(args);

    trel::odb* db = env().state().db();
    if (!db)
        return true;
    try {
        // A plain pointer that is read here and not freed.
        const trel::indices* list = db->indices(filter);
        // A reply without a list (a session the server does not know) is a
        // failure, not an empty database.
        if (!list)
            throw std::runtime_error("the server sent no list of indices");
        // Compiled after the reply, unlike in cmd_index_base::list_indices(), so a pattern the
        // server refuses with an exception is reported in the server's words and does not get this
        // far.
        std::regex expression;
        try {
            expression.assign(filter, std::regex::ECMAScript);
        } catch (const std::regex_error& failure) {
            // Said as the server says it of a pattern it cannot use.
            throw trel::exception_invalid_regex(filter, failure.what());
        }
        write_index_listing(std::cout, *list, expression, settings);
        std::cout << std::flush;
    } catch (const std::exception& failure) {
        // Pushes out what was listed before the failure, so that it comes ahead of the ERROR line,
        // which goes to a different stream.
        std::cout << std::flush;
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin

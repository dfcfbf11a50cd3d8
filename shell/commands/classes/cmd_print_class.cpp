#include "shell/commands/classes/cmd_print_class.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "client/odb.h"
#include "rfx/types/type_desc_class.h"
#include "shell/commands/classes/database_classes.h"
#include "shell/failure_text.h"
#include "shell/print/class_printer_cpp.h"
#include "shell/print/class_printer_default.h"
#include "shell/print/class_printer_js.h"
#include "shell/print/type_id_parts.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

using entry_list = std::vector<const trel::type_desc_mapping*>;

// A class to print: its description and the entry it was found through;
// `shared` when the database stores nothing of it, so that every text that
// uses it defines it.
struct printed {
    const trel::type_desc_class* description;
    const trel::type_desc_mapping* entry;
    bool shared = false;
};

// The classes a generated text defines, each once however many of its
// stored versions the pattern matches (the newest version's description:
// the highest version number, and of layouts stored under one number the
// one the database recorded last),
// and each after every class it uses (its bases, the classes its members
// name) that the same text defines; the order of the class ids otherwise.
// Classes that use each other keep the order they are met in. With
// `unlisted`, a class used that the database stores nothing of (a base, a
// class embedded by value, inside a container or behind a pointer), and so
// has no text of its own to include, is defined too, from the description
// of the first class that uses it.
std::vector<printed> generated_order(const entry_list& selected, const std::vector<trel::type_desc_mapping>& all,
                                     const std::map<trel::cls_id, trel::srl_id>& recorded_last, bool unlisted)
{
    std::set<trel::cls_id> listed;
    for (const trel::type_desc_mapping& entry : all)
        listed.insert(entry._cls_id);
    const auto last = [&](const trel::type_desc_mapping* entry) {
        const auto found = recorded_last.find(entry->_cls_id);
        return found != recorded_last.end() && found->second == entry->_srl_id;
    };
    std::map<trel::cls_id, const trel::type_desc_mapping*> chosen;
    for (const trel::type_desc_mapping* entry : selected) {
        const trel::type_desc_class* desc = description_of(*entry);
        auto [at, fresh] = chosen.emplace(entry->_cls_id, entry);
        if (fresh || !desc)
            continue;
        const trel::cls_version held = description_of(*at->second)->version();
        if (held < desc->version() || (!(desc->version() < held) && last(entry)))
            at->second = entry;
    }
    std::vector<printed> out;
    std::set<trel::cls_id> placed;
    std::set<trel::cls_id> on_path;
    const auto place = [&](const auto& self, const trel::cls_id& id, const trel::type_desc_class* desc,
                           const trel::type_desc_mapping* entry, bool shared) -> void {
        if (!desc || placed.contains(id) || !on_path.insert(id).second)
            return;
        const auto use = [&](const std::string& used) {
            const trel::cls_id used_id(used);
            if (const auto found = chosen.find(used_id); found != chosen.end())
                self(self, used_id, description_of(*found->second), found->second, false);
            else if (unlisted && !listed.contains(used_id))
                self(self, used_id, entry->_type_desc_set.find_class(used_id), entry, true);
        };
        for (auto b = desc->base_begin(); b != desc->base_end(); ++b)
            use((*b)->type().text());
        for (auto m = desc->mbr_begin(); m != desc->mbr_end(); ++m)
            for (const std::string& used : named_classes((*m)->type().text()))
                use(used);
        on_path.erase(id);
        placed.insert(id);
        out.push_back({desc, entry, shared});
    };
    for (const auto& [id, entry] : chosen)
        place(place, id, description_of(*entry), entry, false);
    return out;
}

} // namespace

cmd_print_class::cmd_print_class(shell& env)
    : cmd(env, "print class", "Print class definition.",
          {&class_name_, &serializer_id_, &language_, &details_, &cpp_namespace_, &cpp_separate_files_,
           &cpp_include_directives_},
          connected_any),
      class_name_(0, {"class name"}, "class name", argument_base::identifier, &argument_base::empty,
                  argument_base::class_completion),
      serializer_id_(1, {"--serializer_id", "-srl"}, "show serializer id associated with class", argument_base::any,
                     argument_base::emptystr{}),
      language_(2, {"--language", "-l"}, "print class in chosen language", std::regex("c\\+\\+|js"),
                [] { return std::string("c++"); }),
      details_(3, {"--details", "-d"}, "expands base class and members of class type", argument_base::any,
               argument_base::emptystr{}),
      cpp_namespace_(4, {"--cpp_namespace", "-ns"}, "sets the c++ namespace for the class", argument_base::any,
                     argument_base::emptystr{}),
      cpp_separate_files_(5, {"--cpp_separate_files", "-sf"}, "specify directory", argument_base::any,
                          argument_base::emptystr{}, argument_base::path_completion),
      cpp_include_directives_(6, {"--cpp_include_directives", "-i"}, "adds include directives at top",
                              argument_base::any, argument_base::emptystr{})
{
    language_.closed_values({"c++", "js"});
}

bool cmd_print_class::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream& out, const argv& args)
{
    // The classes always go to the command's output: a directory to write
    // them to separately is refused rather than taken and ignored.
    if (cpp_separate_files_.defined(args)) {
        env().error_line("print class: --cpp_separate_files is not supported; the classes are printed to "
                         "the output (use '> file' to keep them)");
        return true;
    }
    const bool show_ids = serializer_id_.defined(args);
    const bool expand = details_.defined(args);
    const bool includes = cpp_include_directives_.defined(args);
    const std::regex pattern("^" + *class_name_(args) + "$");

    std::unique_ptr<class_printer> printer;
    bool cpp = false;
    bool generated = false;
    if (!language_.defined(args)) {
        printer = std::make_unique<class_printer_default>(show_ids, expand);
    } else {
        const std::string language = *language_(args);
        const bool given_namespace = cpp_namespace_.defined(args);
        const std::string space = given_namespace ? *cpp_namespace_(args) : std::string();
        if (language == "c++") {
            printer = std::make_unique<class_printer_cpp>(!given_namespace, space);
            cpp = true;
        } else if (language == "js")
            printer = std::make_unique<class_printer_js>(!given_namespace, space);
        else {
            shell_out << fmt::format("Unknown language: {}.\n", language) << std::flush;
            return true;
        }
        generated = true;
    }

    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db)
        return true;
    try {
        state.load_types();
        const std::vector<trel::type_desc_mapping> entries = database_classes(*db);
        entry_list selected;
        for (const trel::type_desc_mapping& entry : entries)
            if (description_of(entry) &&
                (std::regex_search(static_cast<std::string>(entry._srl_id), pattern) ||
                 std::regex_search(entry._cls_id.text(), pattern)))
                selected.push_back(&entry);
        if (selected.empty()) {
            env().error_line(fmt::format("No class of the database matches '{}'.", printable_name(*class_name_(args))));
            return true;
        }
        std::vector<printed> classes;
        if (generated) {
            classes = generated_order(selected, entries, db->recorded_last(), cpp);
            // The library declares its own classes.
            if (cpp)
                std::erase_if(classes, [](const printed& p) {
                    return class_printer_cpp::library_type(p.description->id().text()).has_value();
                });
        } else {
            for (const trel::type_desc_mapping* entry : selected)
                classes.push_back({description_of(*entry), entry});
        }
        // What the output defines needs no header or module of its own.
        for (const printed& p : classes) {
            printer->defines(p.description->id().text());
            if (p.shared)
                printer->defines_shared(p.description->id().text());
        }

        std::ostringstream buffer;
        printer->print_begin(buffer, classes.empty() ? nullptr : classes.front().description);
        buffer << std::endl;
        for (const printed& p : classes) {
            printer->print(buffer, p.description, p.entry->_srl_id, *p.entry);
            buffer << std::endl;
        }
        printer->print_end(buffer, classes.empty() ? nullptr : classes.back().description);
        if (includes)
            printer->print_includes(out);
        out << std::endl << buffer.str() << std::flush;
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    return true;
}

} // namespace orvane_admin

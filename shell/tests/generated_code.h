#pragma once
// What the tests of generated code share: files named as the printers name
// headers and modules ("app::Person": app/Person.h, app/Person.js), a
// stand-in for the JavaScript module "trel" that the generated modules
// require, which refuses a description naming anything that is not a class
// or a type and records the ones it gets, and node loading modules.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace generated_code {

// The path of a class's file under dir: "::" made "/", the extension added.
inline std::string class_file(const std::string& dir, const std::string& class_id, const std::string& extension)
{
    std::string file = class_id;
    for (auto at = file.find("::"); at != std::string::npos; at = file.find("::", at))
        file.replace(at, 2, "/");
    return dir + "/" + file + extension;
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each description the module "trel" gets, as a line: the class (a class
// object by its name, a string as it is), its bases after " : ", its
// member names in braces.
inline const char* trel_module = R"js("use strict";
const described = [];
const isType = t => typeof t === "function" || typeof t === "string" || (typeof t === "object" && t !== null && "kind" in t);
function need(t, where) {
  if (!isType(t)) throw new Error("not a class or type in " + where + ": " + String(t));
  return t;
}
const nameOf = c => typeof c === "function" ? "class " + c.name : c;
module.exports = {
  described,
  class(id, bases, members) {
    if (members === undefined) { members = bases; bases = []; }
    need(id, "the class");
    bases.forEach(b => need(b, "the bases"));
    for (const m of members)
      for (const [name, type] of Object.entries(m)) need(type, name);
    described.push(nameOf(id) + (bases.length ? " : " + bases.map(nameOf).join(", ") : "") + " {" +
                   members.map(m => Object.keys(m)[0]).join(", ") + "}");
  },
  array: t => ({ kind: "array", of: need(t, "an array") }),
  map: (k, v) => ({ kind: "map", key: need(k, "a map"), value: need(v, "a map") }),
  ref: t => ({ kind: "ref", to: need(t, "a reference") }),
};
for (const k of ["bool", "char", "int8", "wchar", "int16", "uint16", "int32", "uint32", "int64_t", "uint64_t",
                 "float", "double", "ldouble", "string", "time_point"])
  module.exports[k] = { kind: k };
)js";

// node in dir, where node_modules holds the module "trel" and the
// generated modules: loads the modules in order, makes an object of each
// class they export, and prints the descriptions "trel" got, one per line,
// then what `extra` prints.
inline treld_test::finished node_load(const std::string& dir, const std::vector<std::string>& modules,
                                      const std::string& extra = "")
{
    write_file(dir + "/node_modules/trel.js", trel_module);
    std::vector<std::string> args{"/usr/bin/node", "-e",
                                  "const trel = require('trel');\n"
                                  "for (const m of process.argv.slice(1))\n"
                                  "  for (const made of Object.values(require(m))) new made();\n"
                                  "for (const line of trel.described) console.log(line);\n" +
                                      extra};
    args.insert(args.end(), modules.begin(), modules.end());
    return treld_test::run(args, dir, dir);
}

} // namespace generated_code

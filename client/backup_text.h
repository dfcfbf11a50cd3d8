#pragma once
// Reading the objects of a text backup: the JSON array after its XML header,
// each object read with the layout of its own stored class version.
//
// An object of a class with several stored versions names its version
// before its class pair ("trel::classversion", or "trel::serializer" where
// two versions share a number; format_json.h). An object that names none,
// of such a class, comes from a backup written before objects named their
// versions: it is read with the version whose members are the keys it
// holds (the writer writes every member), or else one whose members
// include them.

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/srl_id.h"
#include "srl/parser_json.h"

namespace trel {

// The layouts of a backup's classes, one per stored version.
class backup_layouts : public parser_json::layouts {
public:
    // In the order of the header; the layout must outlive the reading.
    void add(const cls_id& cls, cls_version version, const srl_id& srl, const ext_node_object* layout);

    // The layout an object of the class is read with when it names no
    // stored version: the class's only one, or the one chosen for the
    // object at hand.
    const ext_node_object* get_ext_node(const cls_id& id) override;
    const ext_node_object* get_ext_node(const cls_id& id, const parser_json::stored_version& which) override;

    // For an object of the class that names no version: picks the version
    // whose members are the keys of the object's JSON text (else one whose
    // members include them). Null for a class of one version or none.
    const ext_node_object* choose(const cls_id& id, const std::string& text);
    // The layout the next object of its class is read with when it names no
    // version (null: none chosen).
    void chosen(const ext_node_object* layout)
    {
        _chosen = layout;
        _unsure.reset();
    }
    // The class of several versions the last object was read as without
    // naming one and without a choice: it is to be read again with the
    // version choose picks.
    const std::optional<cls_id>& unsure() const { return _unsure; }

private:
    struct stored {
        cls_version number;
        srl_id serializer;
        const ext_node_object* layout;
        // The keys an object of this version has in its text, escaped as
        // written; made when first needed.
        std::vector<std::string> keys;
    };
    std::map<cls_id, std::vector<stored>> _classes;
    const ext_node_object* _chosen = nullptr;
    std::optional<cls_id> _unsure;
};

// Reads the objects of a text backup from where in stands (after its
// header: an optional "[", the objects separated by ",", the closing "]")
// into objects. Asks stop between objects (it raises to stop). Raises
// exception_backup_truncated for a text cut short, exception_backup_invalid
// for an object that does not read or text that is no object, each with
// where in the stream it stopped.
void read_text_objects(std::istream& in, backup_layouts& layouts, const std::function<void()>& stop,
                       std::vector<internalized_instance>& objects);

} // namespace trel

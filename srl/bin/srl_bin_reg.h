#pragma once
// The serializer registry: class serializers by serializer id and by class
// id, built on first use for compiled classes; the type descriptions that
// belong to each serializer id; the layouts and serializers of classes known
// only from a description; and the delegate factories through which
// application code takes over chosen classes.
//
// One registry serves the whole process (instance()); the server keeps one
// per database (stored with it through the registry's reflected form:
// "_serializers_srlid" and "_serializers_clsid"), the client one per
// connection, and any graph writer or reader may be bound to one of its own.
//
// Ownership: every serializer the registry files (and every serializer read
// back into its maps) belongs to it and is destroyed once by
// clear_serializers or the destructor; a serializer a later entry displaced
// stays alive until then, as code may still hold it. Every layout handed to
// or built by the registry belongs to it until clear_types. A serializer
// refers to the flattened fields it was built from and through them to its
// class or description: those outlive it (the registry keeps the flattened
// layouts of the described classes it builds serializers for).
//
// Threads: the registry grows while the program runs (serializers of classes
// a client defines, serializers received from peers), so its maps are
// guarded by a shared mutex: lookups that find what they want share it,
// building and filing take it alone. A serializer read back with a class
// this program lacks is reconnected on lookup only when the class registry
// gives another answer for it than at the last attempt, so repeated lookups
// neither grow its report nor change a tree other threads may be reading.

#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_lin.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/srl_bin_delegate_factory.h"
#include "srl/bin/srl_bin_fwd.h"
#include "rfx/srl_id.h"

namespace trel {

class ext_node_object;
class type_desc_class;
struct type_desc_mapping;

// What a registry tells about one of its serializers without connecting it:
// its id, its class, and per direct child node the stored type and path.
struct serializer_descriptor {
    struct field_info {
        cls_id _class_id;
        std::string _field_name;
    };
    srl_id _srl_id;
    cls_id _cls_id;
    std::vector<field_info> _fields;
};

class srl_bin_reg {
public:
    using serializers_by_srlid = std::unordered_map<srl_id, srl_bin_node_class*, srl_id::hash_t>;
    using serializers_by_clsid = std::unordered_map<cls_id, srl_bin_node_class*, cls_id::hash_t>;

    srl_bin_reg();
    srl_bin_reg(const srl_bin_reg&) = delete;
    srl_bin_reg& operator=(const srl_bin_reg&) = delete;
    // Destroys the serializers, the descriptions and the layouts; delegate
    // factories are not destroyed.
    virtual ~srl_bin_reg();

    // Made on the first call; lives until the process ends.
    static srl_bin_reg& instance();

    // Serializers.

    // The serializer of a compiled class, built and filed on first use
    // (flattened class, descriptions of the class and of every type it
    // uses). std::bad_cast for a descriptor that is not a class's. Each
    // thread remembers its answers until a registry replaces or drops a
    // serializer filed by class.
    srl_bin_node_class* get_srl(const cls_base& cls);
    // The serializers of a record's parts (id block, header, referred ids,
    // footer), made here with those of the library header and of serializer
    // trees when missing. Every reader and writer asks for them: each thread
    // remembers them as get_srl remembers its answers.
    struct record_part_serializers {
        srl_bin_node_class* header_id = nullptr;
        srl_bin_node_class* header = nullptr;
        srl_bin_node_class* referrals = nullptr;
        srl_bin_node_class* footer = nullptr;
    };
    record_part_serializers record_parts();
    // Filed under that class id, or null.
    srl_bin_node_class* get_srl(const cls_id& id) const;
    // Filed under that serializer id, or null; one not connected to a
    // class is reconnected first when its class may now be found.
    srl_bin_node_class* get_srl(const srl_id& id);
    srl_bin_node_class* get_srl_no_reconnect(const srl_id& id) const;
    // Built for, or matched to, that description; null otherwise.
    srl_bin_node_class* get_srl(const type_desc_class* desc) const;
    // The serializer of a described class, connected to a layout of it that
    // the registry keeps; built on first use.
    srl_bin_node_class* get_srl(const type_desc_class* desc, const type_desc_set& set);
    // The serializer for a run-time layout, built on first use. The registry
    // takes the layout over (it files it as the layout of the serializer's
    // id and class).
    srl_bin_node_class* get_srl(ext_node_object* layout);
    // Files s under its serializer id, and under its class id when it was
    // built from the running program's class, unless a serializer is filed
    // under that id already. True when the registry took s over; false
    // leaves s with the caller.
    bool add(srl_bin_node_class* s);
    // Adds every serializer id the registry knows; ids is not cleared.
    void srl_ids(std::set<srl_id>& ids) const;
    std::optional<serializer_descriptor> get_srl_desc(const srl_id& id) const;

    // Type descriptions.

    // The descriptions of every compiled class this registry built a
    // serializer for, and of the types those use.
    type_desc_set& get_type_desc_set() { return _types; }
    const type_desc_set& get_type_desc_set() const { return _types; }
    // The class description of that id in get_type_desc_set(), or null.
    const type_desc_class* get_type_desc_class(const cls_id& id) const;
    // Keeps the descriptions of set (which is left empty) as those of the
    // serializer id, unless the id has some already. True when they were
    // new.
    bool add_type_desc_set_for_srl(const cls_id& cls, const srl_id& srl, type_desc_set&& set);
    // Ties the serializer's id to set, and set's description of the
    // serializer's class to the serializer, where they are not tied yet.
    // True when the id was new.
    bool map_srl_to_type_desc_set(const srl_bin_node_class* s, const type_desc_set* set);
    const type_desc_set* get_type_desc_set_for_srl(const srl_id& id) const;

    // Layouts of described classes.

    ext_node_object* get_ext_node(const srl_id& id) const;
    // The layout of a described class of get_type_desc_set(), built (with
    // its serializer) on first use; null for a class not described there.
    ext_node_object* get_ext_node(const cls_id& id);
    // The registry owns layout from then on; it replaces earlier entries.
    void set_ext_node(const srl_id& id, ext_node_object* layout);
    void set_ext_node(const cls_id& cls, const srl_id& id, ext_node_object* layout);
    // The layout of the serializer's id, or else one made from desc and set
    // and connected to the serializer's nodes, filed under its id.
    // exception_error_creating_externalizing_node_tree when desc gives none.
    ext_node_object* connect_ext_node(srl_bin_node_class& s, const type_desc_class& desc, const type_desc_set& set);

    // Delegate factories (not owned; no duplicates).

    void add_delegate_factory(srl_bin_delegate_factory* f);
    void remove_delegate_factory(srl_bin_delegate_factory* f);
    // The first factory added (of those still there) that applies to the
    // class, or null.
    srl_bin_delegate_factory* get_delegate_factory(const cls_class_base& cls) const;

    // Forgets every description and destroys every layout; serializers stay
    // filed, those of described classes without a layout until they are
    // asked for again with a description or a layout.
    void clear_types();
    // Destroys every serializer once and empties the serializer maps.
    void clear_serializers();

    static void kmv_class_init(trel::cls<srl_bin_reg>& c);
    static trel::cls<srl_bin_reg> kmv_class; // "trel::srl_bin_reg"

private:
    // Called under the lock after serializers were filed by class id,
    // replaced or dropped: what get_srl(cls) remembered is asked again.
    static void serializers_changed();
    // The unlocked work of the operations above.
    srl_bin_node_class* find_srlid(const srl_id& id) const;
    bool add_locked(srl_bin_node_class* s);
    void file(srl_bin_node_class* s);
    void reconnect_if_worthwhile(srl_bin_node_class* s);
    srl_bin_node_class* build_for_layout(const ext_node_object& layout);
    srl_bin_node_class* get_srl_locked(const type_desc_class* desc, const type_desc_set& set);
    void own_layout(ext_node_object* layout);
    void clear_types_locked();

    // Reflected, in this order.
    serializers_by_srlid _serializers_srlid;
    serializers_by_clsid _serializers_clsid;

    std::unordered_map<const ext_node_object*, srl_bin_node_class*> _serializers_layout;
    std::unordered_map<srl_id, std::unique_ptr<type_desc_mapping>, srl_id::hash_t> _type_mappings;
    std::unordered_map<srl_id, const type_desc_set*, srl_id::hash_t> _type_sets_srlid;
    std::unordered_map<const type_desc_class*, srl_bin_node_class*> _serializers_desc;
    std::unordered_map<srl_id, ext_node_object*, srl_id::hash_t> _layouts_srlid;
    std::unordered_map<cls_id, ext_node_object*, cls_id::hash_t> _layouts_clsid;
    // In the order added: which one answers must not depend on addresses.
    std::vector<srl_bin_delegate_factory*> _delegate_factories;
    type_desc_set _types;

    // Every serializer and layout filed here, also those a later entry
    // displaced from the maps.
    std::set<srl_bin_node_class*> _owned;
    std::set<ext_node_object*> _owned_layouts;
    // The flattened layouts that serializers of described classes are
    // built from.
    std::vector<std::unique_ptr<cls_lin>> _lins;
    // Per serializer not connected to a class: what the class registry gave
    // for it at the last reconnection (null: nothing).
    std::unordered_map<const srl_bin_node_class*, const cls_base*> _reconnect_tried;

    mutable std::shared_mutex _mutex;
    // Separate: nodes ask for their factory while the registry builds them.
    mutable std::shared_mutex _delegate_mutex;
};

} // namespace trel

#pragma once
// A literal set of values in a query: the right operand of "in_seq". It owns
// a typed set (SequenceType.h) made from a sequence value: the parser hands
// it the texts of "{...}", client programs any vector, fixed array or set of
// numbers, texts, object ids, references or pointers.

#include <functional>
#include <memory>

#include "query/Expression.h"

namespace trel {

class SequenceTypePriv;
class cls_sequence_base;
struct query_tree_access;

class SequenceExpression : public Expression {
public:
    static cls<SequenceExpression> kmv_class;
    static void kmv_class_init(cls<SequenceExpression>& c);

    // No set yet.
    SequenceExpression() = default;
    // Holds the given set.
    explicit SequenceExpression(std::unique_ptr<SequenceTypePriv> set) : _sequence(set.release()) {}
    // Deletes the set.
    ~SequenceExpression() override;

    SequenceTypePriv* sequence() const { return _sequence; }

    // Makes the typed set from a sequence value: a vector, fixed array or set
    // whose items are numbers, texts, object ids (each set once) or
    // references (their target ids). 8-bit items, char and unsigned char
    // alike, are numbers: a set of characters is what query text's quoted
    // one-character literals make (QueryParser). Raises exception_object_not_sequence
    // for a value that is no sequence or items without a typed set,
    // exception_object_not_acceptable_sequence for a sequence that is neither
    // indexable nor a set, and exception_type_not_primitive for items of any
    // other class, pointers and time points included. A set held before is
    // replaced and freed; on failure it stays.
    void consume(const obj_ref& value);
    // The same; pointers are taken too, as the ids that db gives their
    // objects (db.objectid(obj_ref)), a null pointer as the null id.
    template <class Db>
    void consume(Db& db, const obj_ref& value)
    {
        consume_items(value, [&db](const obj_ref& object) { return db.objectid(object); });
    }

private:
    friend struct query_tree_access;

    using id_of = std::function<obj_id(const obj_ref&)>;
    // Without id_of, pointer items are refused.
    void consume_items(const obj_ref& value, const id_of& ids);

    SequenceTypePriv* _sequence = nullptr;
};

} // namespace trel

// The descriptors of the query tree's classes, built before main in this
// order. Their class ids, members and member order are the wire format of
// query trees.

#include "query/query_classes.h"

#include "query/Constant.h"
#include "query/Count.h"
#include "query/Expression.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

// The registration functions here name the base first and then pair each member with its
// registered name. A member added to the class but not here stays out of the description, and one
// inserted between others shifts those after it.
void SelectAll::kmv_class_init(cls<SelectAll>& c)
{
    c.base<SetExpression>();
    c.member(&SelectAll::_cls_id, "_cls_id");
    c.member(&SelectAll::_limit, "_limit");
    c.member(&SelectAll::_offset, "_offset");
}

void CountAll::kmv_class_init(cls<CountAll>& c)
{
    c.base<ValueExpression>();
    c.member(&CountAll::_cls_id, "_cls_id");
}

// Unlike CountAll, which registers only a class id, Count also registers an operand, after the id.
void Count::kmv_class_init(cls<Count>& c)
{
    c.base<ValueExpression>();
    c.member(&Count::_cls_id, "_cls_id");
    c.member(&Count::_expression, "_expression");
}

// Left comes before right, and both ends of a connection must agree on it: for eq(f, 'x'), a
// reader with these two lines exchanged would take 'x' for the left operand.
void FieldComparison::kmv_class_init(cls<FieldComparison>& c)
{
    c.base<SetExpression>();
    c.member(&FieldComparison::_left, "_left");
    c.member(&FieldComparison::_right, "_right");
}

void SetComparison::kmv_class_init(cls<SetComparison>& c)
{
    c.base<SetExpression>();
    c.member(&SetComparison::_left, "_left");
    c.member(&SetComparison::_right, "_right");
}

// The base is SetExpression, not SelectAll, so Select registers its own _cls_id, _limit and
// _offset. The filter stands between the id and the limit, so the limit is the third member here
// but the second in SelectAll.
void Select::kmv_class_init(cls<Select>& c)
{
    c.base<SetExpression>();
    c.member(&Select::_cls_id, "_cls_id");
    c.member(&Select::_field_comparison, "_field_comparison");
    c.member(&Select::_limit, "_limit");
    c.member(&Select::_offset, "_offset");
}

void Field::kmv_class_init(cls<Field>& c)
{
    c.base<FieldExpression>();
    c.member(&Field::_field_name, "_field_name");
}

// The member is registered as _clsid, while the select and count classes use _cls_id. Aligning the
// two spellings would change a registered name.
void TypeName::kmv_class_init(cls<TypeName>& c)
{
    c.base<TypeExpression>();
    c.member(&TypeName::_clsid, "_clsid");
}

void SequenceExpression::kmv_class_init(cls<SequenceExpression>& c)
{
    c.base<Expression>();
    c.member(&SequenceExpression::_sequence, "_sequence");
}

// Dynamic initialization within one source file runs from top to bottom, so a base named in the
// functions above is built before the classes that name it, such as Expression before
// SequenceExpression. A new class must keep to that. The ids are plain strings: renaming a C++
// class does not change its id, and the string must then stay as it is for peers to recognise it.
cls<Expression> Expression::kmv_class{"trel::Expression"};
cls<SetExpression> SetExpression::kmv_class{"trel::SetExpression"};
cls<ValueExpression> ValueExpression::kmv_class{"trel::ValueExpression"};
cls<FieldExpression> FieldExpression::kmv_class{"trel::FieldExpression"};
cls<TypeExpression> TypeExpression::kmv_class{"trel::TypeExpression"};
cls<SelectAll> SelectAll::kmv_class{"trel::SelectAll"};
cls<EraseAll> EraseAll::kmv_class{"trel::EraseAll"};
cls<Erase> Erase::kmv_class{"trel::Erase"};
cls<CountAll> CountAll::kmv_class{"trel::CountAll"};
cls<Count> Count::kmv_class{"trel::Count"};
cls<FieldComparison> FieldComparison::kmv_class{"trel::FieldComparison"};
cls<SetComparison> SetComparison::kmv_class{"trel::SetComparison"};
cls<Select> Select::kmv_class{"trel::Select"};
cls<Field> Field::kmv_class{"trel::Field"};
cls<TypeName> TypeName::kmv_class{"trel::TypeName"};
cls<Equals> Equals::kmv_class{"trel::Equals"};
cls<NotEquals> NotEquals::kmv_class{"trel::NotEquals"};
cls<LowerThan> LowerThan::kmv_class{"trel::LowerThan"};
cls<LowerThanEquals> LowerThanEquals::kmv_class{"trel::LowerThanEquals"};
cls<GreaterThan> GreaterThan::kmv_class{"trel::GreaterThan"};
cls<GreaterThanEquals> GreaterThanEquals::kmv_class{"trel::GreaterThanEquals"};
cls<Match> Match::kmv_class{"trel::Match"};
cls<In> In::kmv_class{"trel::In"};
cls<NotIn> NotIn::kmv_class{"trel::NotIn"};
cls<AllItemsIn> AllItemsIn::kmv_class{"trel::AllItemsIn"};
cls<AnyItemsIn> AnyItemsIn::kmv_class{"trel::AnyItemsIn"};
cls<NoItemsIn> NoItemsIn::kmv_class{"trel::NoItemsIn"};
cls<SetUnion> SetUnion::kmv_class{"trel::SetUnion"};
cls<SetISect> SetISect::kmv_class{"trel::SetISect"};
cls<SetDiff> SetDiff::kmv_class{"trel::SetDiff"};
cls<SequenceExpression> SequenceExpression::kmv_class{"trel::SequenceExpression"};
cls<InSequence> InSequence::kmv_class{"trel::InSequence"};

const std::vector<const cls_class_base*>& query_classes()
{
    // The lambda runs on the first call only. Initialization of a local static is thread-safe, and
    // later calls get the same vector.
    static const std::vector<const cls_class_base*> classes = [] {
        // These 32 entries repeat the order of the definitions above by hand. The whole list comes
        // to 32 + 19 literals + SequenceTypePriv + 19 literal sets = 71, so one more literal type
        // adds two.
        std::vector<const cls_class_base*> c = {
            &Expression::kmv_class,        &SetExpression::kmv_class,     &ValueExpression::kmv_class,
            &FieldExpression::kmv_class,   &TypeExpression::kmv_class,    &SelectAll::kmv_class,
            &EraseAll::kmv_class,          &Erase::kmv_class,             &CountAll::kmv_class,
            &Count::kmv_class,             &FieldComparison::kmv_class,   &SetComparison::kmv_class,
            &Select::kmv_class,            &Field::kmv_class,             &TypeName::kmv_class,
            &Equals::kmv_class,            &NotEquals::kmv_class,         &LowerThan::kmv_class,
            &LowerThanEquals::kmv_class,   &GreaterThan::kmv_class,       &GreaterThanEquals::kmv_class,
            &Match::kmv_class,             &In::kmv_class,                &NotIn::kmv_class,
            &AllItemsIn::kmv_class,        &AnyItemsIn::kmv_class,        &NoItemsIn::kmv_class,
            &SetUnion::kmv_class,          &SetISect::kmv_class,          &SetDiff::kmv_class,
            &SequenceExpression::kmv_class, &InSequence::kmv_class,
        };
#define TREL_LIST_CONSTANT(type, spelling) c.push_back(&Constant<type>::kmv_class);
        TREL_QUERY_LITERAL_TYPES(TREL_LIST_CONSTANT)
#undef TREL_LIST_CONSTANT
        c.push_back(&SequenceTypePriv::kmv_class);
#define TREL_LIST_SEQUENCE_TYPE(type, spelling) c.push_back(&SequenceType<type>::kmv_class);
        TREL_QUERY_LITERAL_TYPES(TREL_LIST_SEQUENCE_TYPE)
#undef TREL_LIST_SEQUENCE_TYPE
        return c;
    }();
    return classes;
}

void create_query_serializers()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    // What get_srl returns is ignored; the call is made for its effect on the registry. A class
    // left out of query_classes() is not reached here.
    for (const cls_class_base* c : query_classes())
        reg.get_srl(*c);
}

} // namespace trel

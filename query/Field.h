#pragma once
// The names in a query: the field a comparison looks at, and the class a
// query names (the parser's TypeName, which never travels: the parser copies
// its class id into the select or count it builds).

#include "query/Expression.h"

namespace trel {

class Field : public FieldExpression {
public:
    static cls<Field> kmv_class;
    static void kmv_class_init(cls<Field>& c);

    Field() = default;
    explicit Field(const field_name& name) : _field_name(name) {}
    ~Field() override;

    // The path as text.
    std::string as_string() const override;
    const field_name& fieldname() const override { return _field_name; }

private:
    field_name _field_name;
};

class TypeName : public TypeExpression {
public:
    static cls<TypeName> kmv_class;
    static void kmv_class_init(cls<TypeName>& c);

    TypeName() = default;
    explicit TypeName(const cls_id& cls) : _clsid(cls) {}
    ~TypeName() override;

    // The class id as text.
    std::string as_string() const override;
    const cls_id& type() const override { return _clsid; }

private:
    // Named _clsid, unlike the _cls_id of the selects and counts.
    cls_id _clsid;
};

} // namespace trel

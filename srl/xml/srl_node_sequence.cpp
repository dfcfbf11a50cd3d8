#include "srl/xml/srl_node_sequence.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml_priv.h"
#include "srl/xml/xml_encoder.h"
#include "srl/xml/xml_node.h"
#include "srl/xml_exceptions.h"

namespace trel {

namespace {

// Commits what was inserted into a set or a list once the graph is read.
class commit_sequence final : public int_post_hook {
public:
    commit_sequence(std::unique_ptr<sequence_insert_iterator_base> it, const void* container)
        : _it(std::move(it)), _container(container)
    {
    }
    void execute() override { _it->commit(); }
    const void* target() const override { return _container; }

private:
    std::unique_ptr<sequence_insert_iterator_base> _it;
    const void* _container;
};

const cls_base& item_class(const cls_sequence_base& seq)
{
    const cls_base* item = seq.get_item_t();
    if (!item)
        throw exception_read_failed("no item class for " + seq.clsid().text());
    return *item;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The position an item's attributes name, read as the reader reads them
// (values decoded, an index given twice is both texts one after the other;
// none, or an empty one, is `next`); nothing where the reader refuses the
// item (a negative index, malformed attributes, a value past its length).
std::optional<std::uint64_t> index_in(std::string_view attributes, std::uint64_t next)
{
    std::string text;
    std::size_t at = 0;
    const auto skip = [&] {
        while (at < attributes.size() && is_space(attributes[at]))
            ++at;
    };
    for (skip(); at < attributes.size(); skip()) {
        const std::size_t name_start = at;
        while (at < attributes.size() && !is_space(attributes[at]) && attributes[at] != '=')
            ++at;
        const std::string_view name = attributes.substr(name_start, at - name_start);
        skip();
        if (at >= attributes.size() || attributes[at] != '=')
            return std::nullopt;
        ++at;
        skip();
        if (at >= attributes.size() || (attributes[at] != '"' && attributes[at] != '\''))
            return std::nullopt;
        const std::size_t close = attributes.find(attributes[at], at + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = attributes.substr(at + 1, close - at - 1);
        at = close + 1;
        if (name != srl_node::ATTR_INDEX)
            continue;
        xml_encoder<> decoder;
        for (const char c : value) {
            char decoded = 0;
            if (decoder.decode_char(c, decoded))
                text.push_back(decoded);
        }
        if (text.size() > xml_node<0>::max_value_length)
            return std::nullopt;
    }
    if (text.empty())
        return next;
    std::int32_t index = 0;
    std::istringstream(text) >> index;
    if (index < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

// Measures the array whose items begin where the stream stands, and every
// array element nested in them, in one pass over the characters; the
// stream is set back. Every array element met is recorded, closed or cut
// off by the end of the input, so that no part of a document is measured
// twice, however its elements nest or fail to close. An array's items are
// counted up to the first one its reader stops at or refuses (an
// empty-element tag, a negative index, malformed attributes): its reading
// ends there.
void measure_arrays(std::istream& is, srl_xml_priv& owner)
{
    struct frame {
        bool array = false;
        bool counting = true;
        std::streamoff items = 0;
        std::uint64_t next = 0;
        srl_xml_priv::array_extent extent;
    };
    const std::istream::pos_type start = is.tellg();
    if (start == std::istream::pos_type(-1))
        return;
    std::streamoff at = start;
    std::vector<frame> open{frame{true, true, at, 0, {}}};
    const auto record = [&](const frame& f) {
        if (f.array)
            owner.measured(is, f.items, f.extent);
    };
    std::string tag;
    const auto get = [&] {
        const int c = is.get();
        if (c != std::istream::traits_type::eof())
            ++at;
        return c;
    };
    while (!open.empty()) {
        int c = get();
        if (c == std::istream::traits_type::eof())
            break;
        if (c != '<')
            continue;
        tag.clear();
        // A '>' inside a quoted attribute value does not end the tag.
        char quote = 0;
        while ((c = get()) != std::istream::traits_type::eof() && (c != '>' || quote)) {
            if (quote ? c == quote : (c == '"' || c == '\''))
                quote = quote ? 0 : static_cast<char>(c);
            tag.push_back(static_cast<char>(c));
        }
        if (c == std::istream::traits_type::eof())
            break;
        // The reader takes white space after '<' and after '/'.
        std::string_view t(tag);
        while (!t.empty() && is_space(t.front()))
            t.remove_prefix(1);
        if (t.empty() || t[0] == '!' || t[0] == '?')
            continue;
        if (t[0] == '/') {
            record(open.back());
            open.pop_back();
            continue;
        }
        const std::size_t name_end = std::min(t.find_first_of(" \t\n\r\f\v/>"), t.size());
        const std::string_view name = t.substr(0, name_end);
        const bool empty = t.back() == '/';
        frame& parent = open.back();
        if (parent.array && parent.counting && name == srl_node::NODENAME_ITEM) {
            const std::optional<std::uint64_t> p = empty ? std::nullopt : index_in(t.substr(name_end), parent.next);
            if (!p) {
                parent.counting = false;
            } else {
                parent.extent.end = std::max(parent.extent.end, *p + 1);
                parent.next = *p + 1;
                ++parent.extent.count;
            }
        }
        if (!empty)
            open.push_back(frame{name == srl_node::NODENAME_SEQUENCE, true, at, 0, {}});
    }
    for (const frame& f : open)
        record(f);
    owner.measured_up_to(is, at);
    is.clear();
    is.seekg(start);
}

} // namespace

srl_node_sequence::srl_node_sequence(srl_xml_priv& owner) : srl_node(owner) {}

bool srl_node_sequence::can_externalize(const cls_base& cls) const { return cls.is_sequence() && !cls.is_array(); }

bool srl_node_sequence::can_internalize(const cls_id&, const cls_base& cls) const
{
    return cls.is_sequence() && !cls.is_array();
}

void srl_node_sequence::write_sequence_begin(std::ostream& os, const cls_base& cls, const cls_base& item,
                                             std::uint64_t count)
{
    _sequence.value(ATTR_TYPE_IX) = cls.clsid().text();
    _sequence.value(ATTR_ITEMTYPE_IX) = srl_xml_priv::xml_type(item);
    _sequence.value(ATTR_ITEMVERSION_IX) = version_text(item);
    _sequence.value(ATTR_SIZE_IX) = std::to_string(count);
    _sequence.write_begin(os);
}

void srl_node_sequence::write_item(std::ostream& os, const cls_base& item, std::uint64_t index, const void* value)
{
    _item.value(ATTR_INDEX_IX) = std::to_string(index);
    _item.write_begin(os);
    _owner.externalize(os, item, value);
    _item.write_end(os);
}

void srl_node_sequence::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const auto& seq = dynamic_cast<const cls_sequence_base&>(cls);
    const cls_base* item = seq.get_item_t();
    if (!item)
        throw exception_no_externalizer(cls);
    write_sequence_begin(os, cls, *item, seq.get_sequence_size(value));
    std::unique_ptr<sequence_const_iterator_base> it(seq.get_iterator(value));
    for (std::uint64_t k = 0; it && it->has_next(); ++k)
        write_item(os, *item, k, it->next());
    _sequence.write_end(os);
}

void srl_node_sequence::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    if (!_sequence.read_begin(is))
        return;
    const auto& seq = dynamic_cast<const cls_sequence_base&>(cls);
    const external_class_desc d(_sequence.value(ATTR_ITEMTYPE_IX), _sequence.value(ATTR_ITEMVERSION_IX));
    const cls_base& item = item_class(seq);
    std::unique_ptr<sequence_insert_iterator_base> it(seq.get_insert_iterator(value));
    if (!it)
        throw exception_no_internalizer(d.id, cls);

    // Items waiting in the iterator die with it: on a failure, what was
    // queued for them goes first.
    const srl_xml_priv::mark m = _owner.here();
    try {
        while (_item.read_begin(is)) {
            void* place = it->insert();
            srl_node& handler = _owner.internalizer(d.id, item);
            {
                srl_xml_priv::context_scope scope(_owner, cls);
                handler.internalize(is, d, item, place);
            }
            _item.read_end(is);
        }
        _sequence.read_end(is);
    } catch (...) {
        _owner.discard_since(m);
        throw;
    }
    // After the hooks of the items' own containers, so that those are
    // complete when this one takes its items.
    _owner.add_hook(std::make_unique<commit_sequence>(std::move(it), value));
}

srl_node_array::srl_node_array(srl_xml_priv& owner) : srl_node_sequence(owner) {}

bool srl_node_array::can_externalize(const cls_base& cls) const { return cls.is_array(); }

bool srl_node_array::can_internalize(const cls_id&, const cls_base& cls) const { return cls.is_array(); }

void srl_node_array::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const auto& arr = dynamic_cast<const cls_array_base&>(cls);
    const cls_base* item = arr.get_item_t();
    if (!item)
        throw exception_no_externalizer(cls);
    const std::uint64_t n = arr.get_sequence_size(value);
    write_sequence_begin(os, cls, *item, n);
    for (std::uint64_t k = 0; k < n; ++k)
        write_item(os, *item, k, arr.get_const_item(value, k));
    _sequence.write_end(os);
}

std::uint64_t srl_node_array::item_position(std::uint64_t next) const
{
    const std::string& text = _item.value(ATTR_INDEX_IX);
    if (text.empty())
        return next;
    std::int32_t index = 0;
    std::istringstream(text) >> index;
    if (index < 0)
        throw exception_read_failed(fmt::format("negative array index {}", index));
    return static_cast<std::uint64_t>(index);
}

void srl_node_array::size_for_items(std::istream& is, const cls_array_base& arr, void* value)
{
    const auto start = is.tellg();
    std::uint64_t end = 0;
    std::uint64_t count = 0;
    // Measured with an enclosing array, or now with those it encloses.
    const srl_xml_priv::array_extent* extent = _owner.measured(is, start);
    if (!extent && start != std::istream::pos_type(-1)) {
        // Measured over already, yet not met as an array there: measuring
        // again from here would go over the same characters once more for
        // every such array, which a document nesting them can make many.
        if (std::streamoff(start) < _owner.measured_up_to(is))
            throw exception_read_failed(
                fmt::format("the items of the array element at byte {} cannot be told apart", std::streamoff(start)));
        measure_arrays(is, _owner);
        extent = _owner.measured(is, start);
    }
    if (extent) {
        end = extent->end;
        count = extent->count;
    } else {
        std::uint64_t next = 0;
        while (_item.read_begin(is)) {
            const std::uint64_t p = item_position(next);
            end = std::max(end, p + 1);
            next = p + 1;
            ++count;
            skip_content(is);
            _item.read_end(is);
        }
        is.clear();
        is.seekg(start);
    }

    const std::uint64_t size = arr.get_sequence_size(value);
    if (end <= size)
        return;
    if (end - size > count + srl_xml_priv::max_index_gap)
        throw exception_read_failed(fmt::format("array index {} beyond the {} items given", end - 1, count));
    // Growing moves the items: not while the reader holds addresses in them
    // (the same vector given twice).
    if (size > 0 && _owner.holds_into(arr.get_const_item(value, 0), arr.get_const_item(value, size)))
        throw exception_read_failed(fmt::format("{} grows while items read into it wait to be completed", arr.clsid()));
    arr.get_item(value, end - 1);
}

void srl_node_array::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    if (!_sequence.read_begin(is))
        return;
    const auto& arr = dynamic_cast<const cls_array_base&>(cls);
    const external_class_desc d(_sequence.value(ATTR_ITEMTYPE_IX), _sequence.value(ATTR_ITEMVERSION_IX));
    const cls_base& item = item_class(arr);
    // "size" is not trusted: the storage is sized by the items themselves.
    if (!arr.is_static())
        size_for_items(is, arr, value);

    std::uint64_t p = 0;
    // Each index once: an item given again would take the place of the
    // first, and what the first pointed to would be nobody's.
    std::vector<bool> given;
    while (_item.read_begin(is)) {
        p = item_position(p);
        // Never beyond the storage: a vector is not grown (its items would
        // move) and a fixed-size array cannot be.
        const std::uint64_t size = arr.get_sequence_size(value);
        if (p >= size)
            throw exception_read_failed(fmt::format("array index {} beyond the {} items of {}", p, size, cls.clsid()));
        if (given.size() < size)
            given.resize(std::size_t(size));
        if (given[std::size_t(p)])
            throw exception_read_failed(fmt::format("array index {} given twice", p));
        given[std::size_t(p)] = true;
        void* place = arr.get_item(value, p);
        srl_node& handler = _owner.internalizer(d.id, item);
        {
            srl_xml_priv::context_scope scope(_owner, cls);
            handler.internalize(is, d, item, place);
        }
        _item.read_end(is);
        ++p;
    }
    _sequence.read_end(is);
}

} // namespace trel

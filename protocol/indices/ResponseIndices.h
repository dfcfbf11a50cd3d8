#pragma once
// A listing of the database's indices: the description, owned by the reply
// until get_indices() hands it over. Nothing follows it.

#include "protocol/ResponseSuccess.h"

namespace trel {

class indices;

class ResponseIndices : public ResponseSuccess {
public:
    static cls<ResponseIndices> kmv_class; // "trel::ResponseIndices"
    static void kmv_class_init(cls<ResponseIndices>& c);

    // No description; the reader fills it.
    ResponseIndices();
    // Takes the description over (null: none).
    ResponseIndices(const ref<DBSession>& session, indices* description);
    // Deletes a description not handed over.
    ~ResponseIndices() override;

    // Hands the description over (null when there is none or it was taken).
    indices* get_indices();

private:
    // Reflected, under the empty name.
    indices* _indices = nullptr;
};

} // namespace trel

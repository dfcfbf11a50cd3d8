#pragma once
// What an application includes to use a database, in one header: the
// reflection framework for declaring classes (trel/rfx.h), the programming
// interface odb with the names, passwords, options and fetch options it
// takes, queues, the kinds of indices and their listings, and the
// exceptions a program catches (those the server raises, the client's own,
// query texts that do not parse, objects that cannot be read or written).

#include "trel/rfx.h"

#include "catalogue/Queue.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/password.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "client/queue.h"
#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "query/exception_query_error.h"
#include "server/types/index_desc.h"
#include "srl/srl_exceptions.h"

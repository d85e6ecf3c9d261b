// Parsing lands with the client model.
#include "data/client/ConnectionString.h"

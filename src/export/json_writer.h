// The JSON writer of the exports lives in export/json_writer.h, where the
// picture and page writers reach it too.
#include "export/json_writer.h"

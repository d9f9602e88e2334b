// The text conversions of the exports live in export/text.h, where the
// picture and page writers reach them too.
#include "export/text.h"

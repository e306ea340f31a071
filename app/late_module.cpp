// The late parts as a module the program loads after its first paint
// (late_parts_loader.cpp); this is its one entry point.
#include "app/late_parts.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT LateParts* quillmere_late_parts()
{
    static const std::unique_ptr<LateParts> parts = linked_late_parts();
    return parts.get();
}

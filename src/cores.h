// The cores of the machine that this process may run on.
#ifndef TAVREL_CORES_H
#define TAVREL_CORES_H

namespace tavrel {

// At least 1.
int machine_cores();

}  // namespace tavrel

#endif

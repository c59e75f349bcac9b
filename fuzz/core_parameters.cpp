// Parameters::read on arbitrary bytes: it either throws Parameters::Exception
// or yields a set whose encoding decodes back to the same bytes.
#include "core/Parameters.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParamRange<int> intRange(-5, 5);
    static ParamRange<double> realRange(0, 1);
    Parameters p;
    p.init("n", 0, &intRange);
    p.init("r", 0.5, &realRange);
    try {
        p.read(data, size);
    } catch (const Parameters::Exception&) {
        return 0;
    }
    std::vector<unsigned char> once(p.size());
    p.write(once.data());
    Parameters q;
    q.read(once.data(), once.size());
    std::vector<unsigned char> twice(q.size());
    q.write(twice.data());
    if (once != twice)
        std::abort();
    return 0;
}

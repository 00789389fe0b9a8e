// A kind of kernel: work written once for every instruction set, one
// kernel for each form it takes and each set of rules it obeys, chosen by
// the dispatcher. A kind is declared where its work belongs; kernels.h
// lists them all.
#ifndef KELVANE_CORE_KERNEL_KIND_H
#define KELVANE_CORE_KERNEL_KIND_H

#include <array>
#include <cstddef>

namespace depthmask {

template <typename Signature, size_t kFormCount, size_t kRuleCount = 1>
struct KernelKind {
    using Kernel = Signature*;
    static constexpr size_t kForms = kFormCount, kRules = kRuleCount;
    using Table = std::array<std::array<Kernel, kRules>, kForms>;
};

}  // namespace depthmask

#endif

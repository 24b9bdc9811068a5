// fuzz-link: morun_lib
// Arbitrary bytes through the XML loader and the queries, in both text modes.
#include "lib/xml.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The low bit of the first byte picks the text mode, and that byte stays part of the document. The
// tree is walked with a stack of pending elements, checking that children point back to their
// parent and can be found by name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    uint32_t flags = size > 0 ? (data[0] & 1) : 0;
    auto root = XML::Load(data, size, flags);
    if (!root)
        return 0;
    // Walk without recursion: hostile documents nest deeply.
    std::vector<const XML::Element*> pending { root.get() };
    size_t texts = 0;
    while (!pending.empty()) {
        const XML::Element* element = pending.back();
        pending.pop_back();
        if (element->m_kind == XML::Element::KindText) {
            texts += element->m_text.size();
            continue;
        }
        texts += element->GetText().size();
        if (!element->m_attributes.empty())
            element->FindAttribute(element->m_attributes.back().first.c_str());
        for (const auto& child : element->m_children) {
            if (child->m_parent != element)
                __builtin_trap();
            // With repeated names FindChild may give another sibling, so only a null result is an
            // error.
            if (child->m_kind == XML::Element::KindElement && element->FindChild(child->m_name.c_str()) == nullptr)
                __builtin_trap();
            pending.push_back(child.get());
        }
    }
    // Using the total keeps the text reads from being dropped as unused; it cannot reach SIZE_MAX,
    // so the result is 0.
    return texts == SIZE_MAX;
}

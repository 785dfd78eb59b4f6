// One cross-reference section of a PDF file as the service writes it: the
// objects of an incremental update after an original's last byte (or of a
// new file after its header), their cross-reference and the trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/// How a file's sections list their objects.
enum class XrefForm {
    table,  ///< the classic "xref" table
    stream, ///< a cross-reference stream (PDF 1.5)
};

class PdfSection {
  public:
    /// A section that starts `base_offset` bytes into the file; its new
    /// objects are numbered from `first_free_number` on.
    PdfSection(std::uint64_t base_offset, int first_free_number);

    /// A new object number.
    int reserve();
    /// Adds object `number` (generation `generation`) with `body` (a
    /// dictionary, array...); returns where its body starts in the section.
    std::size_t add(int number, int generation, std::string_view body);
    /// Adds a stream object: `dictionary_entries` (without the brackets and
    /// /Length) and the unfiltered `data`.
    void add_stream(int number, std::string_view dictionary_entries, std::string_view data);

    /// Ends the section: the cross-reference of every object added, in the
    /// form `form`, then the trailer with `trailer_entries` (/Root, /Info,
    /// /ID... without the brackets), /Size and, for an update, /Prev.
    /// A section without `prev` is a whole file's and lists object 0.
    void finish(XrefForm form, std::string_view trailer_entries, std::optional<std::uint64_t> prev);

    /// The section's bytes so far.
    const std::string& text() const { return m_text; }
    std::string& text() { return m_text; }
    /// The first object number not used yet (the trailer's /Size).
    int size() const { return m_next; }

  private:
    struct Entry {
        int number;
        int generation;
        std::uint64_t offset;
    };
    std::uint64_t m_base;
    int m_next;
    std::string m_text;
    std::vector<Entry> m_entries;
};

/// "N G R" for an object.
std::string pdf_ref(int number, int generation = 0);

} // namespace sim

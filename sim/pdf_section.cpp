#include "pdf_section.h"

#include <algorithm>
#include <cstdio>

namespace sim {

std::string pdf_ref(int number, int generation) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

PdfSection::PdfSection(std::uint64_t base_offset, int first_free_number)
    : m_base(base_offset), m_next(std::max(1, first_free_number)) {}

int PdfSection::reserve() {
    return m_next++;
}

std::size_t PdfSection::add(int number, int generation, std::string_view body) {
    // Each object starts on a line of its own, whatever the byte before it.
    m_text += '\n';
    m_entries.push_back({number, generation, m_base + m_text.size()});
    m_text += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
    const std::size_t at = m_text.size();
    m_text += body;
    m_text += "\nendobj";
    return at;
}

void PdfSection::add_stream(int number, std::string_view dictionary_entries,
                            std::string_view data) {
    std::string body = "<< ";
    body += dictionary_entries;
    body += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    body += data;
    body += "\nendstream";
    add(number, 0, body);
}

void PdfSection::finish(XrefForm form, std::string_view trailer_entries,
                        std::optional<std::uint64_t> prev) {
    std::vector<Entry> entries = m_entries;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    const std::string prev_entry = prev ? " /Prev " + std::to_string(*prev) : "";
    if (form == XrefForm::stream) {
        // The stream lists itself too; its offset is where it is about to start.
        const int self = reserve();
        m_text += '\n';
        const std::uint64_t self_offset = m_base + m_text.size();
        entries.push_back({self, 0, self_offset});
        std::uint64_t largest = 0;
        for (const auto& e : entries)
            largest = std::max(largest, e.offset);
        int width = 4;
        while (width < 8 && (largest >> (8 * width)) != 0)
            ++width;
        std::string data, index;
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t j = i;
            while (j + 1 < entries.size() && entries[j + 1].number == entries[j].number + 1)
                ++j;
            index += std::to_string(entries[i].number) + " " + std::to_string(j - i + 1) + " ";
            for (std::size_t k = i; k <= j; ++k) {
                data += '\x01';
                for (int b = width - 1; b >= 0; --b)
                    data += static_cast<char>((entries[k].offset >> (8 * b)) & 0xFF);
                data += static_cast<char>((entries[k].generation >> 8) & 0xFF);
                data += static_cast<char>(entries[k].generation & 0xFF);
            }
            i = j + 1;
        }
        index.pop_back();
        std::string body = "<< /Type /XRef /Size " + std::to_string(m_next) + " /W [1 " +
                           std::to_string(width) + " 2] /Index [" + index + "] " +
                           std::string(trailer_entries) + prev_entry + " /Length " +
                           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
        m_text += std::to_string(self) + " 0 obj\n" + body + "\nendobj\n";
        m_text += "startxref\n" + std::to_string(self_offset) + "\n%%EOF\n";
        return;
    }
    m_text += '\n';
    const std::uint64_t xref_offset = m_base + m_text.size();
    m_text += "xref\n";
    if (!prev)
        entries.insert(entries.begin(), Entry{0, 65535, 0});
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i;
        while (j + 1 < entries.size() && entries[j + 1].number == entries[j].number + 1)
            ++j;
        m_text += std::to_string(entries[i].number) + " " + std::to_string(j - i + 1) + "\n";
        for (std::size_t k = i; k <= j; ++k) {
            char line[24];
            std::snprintf(line, sizeof line, "%010llu %05d %c \n",
                          static_cast<unsigned long long>(entries[k].offset), entries[k].generation,
                          entries[k].number == 0 ? 'f' : 'n');
            m_text += line;
        }
        i = j + 1;
    }
    m_text += "trailer\n<< /Size " + std::to_string(m_next) + " " + std::string(trailer_entries) +
              prev_entry + " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
}

} // namespace sim

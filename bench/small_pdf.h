// The smallest valid one-page PDF, with its cross-reference offsets computed:
// the document both Sign benchmarks upload.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Builds the file front to back, noting each object's position as it is appended, so editing an
// object's text needs no offset corrected by hand.
inline std::string small_pdf() {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the append: the first object starts at 9, the header's length.
        offsets.push_back(pdf.size());
        // Numbers follow vector order, which references such as "2 0 R" rely on.
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Counts the free entry 0 too: three objects give "0 4".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, including the space before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace bench

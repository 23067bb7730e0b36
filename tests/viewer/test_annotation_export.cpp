// SPDX-License-Identifier: MIT
// The viewer's annotations as files and clipboard text: JSON lines exactly as `vantix decode
// --json` prints them, CSV under the same keys, and the pick of one row or a sample range.
#include <gtest/gtest.h>

#include "viewer/AnnotationExport.h"

namespace vantix::viewer {
namespace {

decode::DecoderInfo info(std::string id, std::vector<std::string> rows) {
    decode::DecoderInfo d;
    d.id = std::move(id);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        d.classes.push_back({rows[r], rows[r]});
        d.rows.push_back({rows[r], rows[r], {static_cast<int>(r)}});
    }
    return d;
}

TEST(AnnotationExport, WritesTheCommandLinesKeysAndPicksRowsAndRanges) {
    const decode::DecoderInfo uart = info("uart", {"rx-data", "rx-bits"});
    const decode::DecoderInfo i2c = info("i2c", {"addr-data"});
    const decode::DecoderInfo eeprom = info("eeprom24xx", {"fields"});
    std::vector<decode::Result> results(2);
    results[0].decoders = {{0, 0, &uart}};
    results[0].annotations = {
        {10, 20, 0, 0, 0, {"H", "4"}}, {12, 13, 0, 1, 1, {"1"}}, {30, 40, 0, 0, 0, {"a,\"b\" "}}};
    results[1].decoders = {{1, 0, &i2c}, {1, 1, &eeprom}};
    results[1].annotations = {{5, 50, 1, 0, 0, {"Byte write\x1b[2J"}}};

    EXPECT_EQ(
        annotationsJson(results),
        "{\"decoder\":\"uart\",\"stack\":0,\"row\":\"rx-data\",\"class\":\"rx-data\",\"start\":10,\"end\":20,"
        "\"texts\":[\"H\",\"4\"]}\n"
        "{\"decoder\":\"uart\",\"stack\":0,\"row\":\"rx-bits\",\"class\":\"rx-bits\",\"start\":12,\"end\":13,"
        "\"texts\":[\"1\"]}\n"
        "{\"decoder\":\"uart\",\"stack\":0,\"row\":\"rx-data\",\"class\":\"rx-data\",\"start\":30,\"end\":40,"
        "\"texts\":[\"a,\\\"b\\\" \"]}\n"
        "{\"decoder\":\"eeprom24xx\",\"stack\":1,\"row\":\"fields\",\"class\":\"fields\",\"start\":5,"
        "\"end\":50,\"texts\":[\"Byte write\\u001B[2J\"]}\n");
    EXPECT_EQ(annotationsCsv(results),
              "decoder,stack,row,class,start,end,text\n"
              "uart,0,rx-data,rx-data,10,20,H\n"
              "uart,0,rx-bits,rx-bits,12,13,1\n"
              "uart,0,rx-data,rx-data,30,40,\"a,\"\"b\"\" \"\n"
              "eeprom24xx,1,fields,fields,5,50,Byte write\\x1B[2J\n");

    // One row; a range keeps what overlaps it, an annotation ending at its start is outside.
    EXPECT_EQ(annotationsCsv(results, {0, 0, 0}),
              "decoder,stack,row,class,start,end,text\nuart,0,rx-data,rx-data,10,20,H\n"
              "uart,0,rx-data,rx-data,30,40,\"a,\"\"b\"\" \"\n");
    EXPECT_EQ(annotationsCsv(results, {-1, -1, -1, 20, 31}),
              "decoder,stack,row,class,start,end,text\nuart,0,rx-data,rx-data,30,40,\"a,\"\"b\"\" \"\n"
              "eeprom24xx,1,fields,fields,5,50,Byte write\\x1B[2J\n");
    EXPECT_EQ(annotationsJson(results, {1, 0, 0}), "");
}

}  // namespace
}  // namespace vantix::viewer

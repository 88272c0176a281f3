#include "core/downloads/data_name.h"

#include <gtest/gtest.h>

namespace velmoria {
namespace {

// A data: address names no file: the engine's guess (what follows the address's last "/") gives
// way to "download" and the media type's extension; a name the page gave, and any other address's
// name, are kept.
TEST(DataDownloadName, AGuessFromTheContentGivesWayAndAGivenNameStays) {
  struct Case {
    const char* uri;
    const char* suggested;
    const char* saved;
  };
  for (const Case& c : std::initializer_list<Case>{
           // Named by the engine from the content, or not at all.
           {"data:text/plain,hola", "plain,hola", "download.txt"},
           {"data:text/plain,hola", "", "download.txt"},
           {"DATA:Text/Plain;charset=utf-8,hola", "Plain;charset=utf-8,hola", "download.txt"},
           {"data:text/csv,a%2Cb%0A1%2C2", "csv,a,b\n1,2", "download.csv"},
           {"data:text/csv,a%2Cb", "csv,a%2Cb", "download.csv"},
           {"data:application/json;base64,e30=", "json;base64,e30=", "download.json"},
           {"data:image/png;base64,iVBO/Rw0K", "Rw0K", "download.png"},
           {"data:,hola", ",hola", "download.txt"},
           {"data:application/x-thing,abc", "x-thing,abc", "download"},
           // Content holding a "/": the guess is the piece after the last one, with the type's extension
           // added, or cut short.
           {"data:text/csv,2027/01/15%2Cpaid", "15,paid.csv", "download.csv"},
           {"data:text/csv,2027/01/15%2Cpaid", "15%2Cpaid.csv", "download.csv"},
           {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ/AAAADUlIRFIAAAABlEQVR42mNk", "AAAADUlIRFIAAAAB.png", "download.png"},
           {"data:text/plain,see https://example.com/a/b", "b.txt", "download.txt"},
           // Named by the page: kept as it is.
           {"data:text/plain,hola", "greeting.txt", "greeting.txt"},
           {"data:text/csv,a,b", "plain,hola", "plain,hola"},
           {"data:text/csv,2027/01/15%2Cpaid", "payments_2027-01.csv", "payments_2027-01.csv"},
           {"data:image/png;base64,iVBO/Rw0K", "chart.png", "chart.png"},
           {"data:text/csv,report", "report.v2.csv", "report.v2.csv"},
           // Any other address keeps the name it came with, even an empty one.
           {"https://example.com/files/plain,hola", "plain,hola", "plain,hola"},
           {"blob:velmoria://app/3f2a", "activity.csv", "activity.csv"},
           {"velmoria://app/export", "", ""},
           {"dat:text/plain,hola", "plain,hola", "plain,hola"},
       }) {
    EXPECT_EQ(data_download_name(c.uri, c.suggested), c.saved) << c.uri << " / " << c.suggested;
  }
}

}  // namespace
}  // namespace velmoria

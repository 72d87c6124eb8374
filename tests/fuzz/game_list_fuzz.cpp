// The catalogue's game list as the catalogue load reads it once deciphered: the input is the
// plain list, enciphered here with the run's key so that the load's own deciphering gives it back.
// The load reads the list after storing the reply's categories, and adds the "all games" one to
// them: the categories are stored afresh before each input, as that reply stores them, or every
// input would add one more and each game be sorted into them all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AesLibrary.h"
#include "CApp.h"
#include "CategoryInfo.h"
#include "Curl.h"
#include "fuzz_support.h"
#include "service_clients.h"

namespace {

// The categories of the backend stand-in's catalogue.
std::vector<CategoryInfo> ReplyCategories() {
  std::vector<CategoryInfo> categories;
  const std::pair<int, int> kIdsAndTypes[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 9}};
  for (const auto& [id, type] : kIdsAndTypes) categories.push_back(CategoryInfo{id, type, u"category"});
  return categories;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Curl& curl = fuzzsupport::ServiceClients();
  static const std::vector<CategoryInfo> categories = ReplyCategories();
  std::string encrypted;
  if (!CallAesLibrary("RasEncrypt", fuzzsupport::Text(data, size), encrypted)) return 0;
  CApp::GetInstance()->SetCategories(categories);
  curl.ParseGameList(encrypted);
  return 0;
}

// The item catalog's records: a published item and an enrollment receipt exactly as the runtime
// sends them, and the browse answer built here with its two honesty signals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::catalog {

// Serves as both the `limit` sent with a browse and the threshold for `partial`. The two must stay
// equal: with 100 asked for, 100 rows count as a full page and 99 do not.
inline constexpr std::size_t kBrowseLimit = 100;

// The wire reader keeps its own field table in `item_fields`, so a field added, renamed or retyped
// here must be changed there too, or it keeps its default after a read.
struct CatalogItemPublicDto {
  std::string item_id;
  std::string name;
  std::string mushroom;
  std::string classification;
  std::string description;
  // Plain text rather than an enum, so an unknown model still reads from the wire and costs a
  // browse that one row; a failed read would lose the whole page.
  std::string price_model;
  // Whole cents, so no rounding enters: 1999 stands for 19.99 in a currency with two decimals.
  // Being signed, it can carry a negative price as far as `validate_item`, which refuses it.
  std::int64_t price_cents = 0;
  std::string currency;
  std::string version;
  std::string creator_tenant_id;
  bool installed = false;

  VELMORIA_RECORD(CatalogItemPublicDto, " The exact wire shape of one published item.")
  static constexpr auto fields() {
    using C = CatalogItemPublicDto;
    return std::tuple{field("item_id", &C::item_id, " The item's id in the catalog."), field("name", &C::name, " Display name."),
                      field("mushroom", &C::mushroom, " The agent desk the item belongs to."),
                      field("classification", &C::classification, " The runtime's classification of the item, passed through."), field("description", &C::description, " Description text."),
                      field("price_model", &C::price_model, " \"one_time\" or \"subscription\"."),
                      field("price_cents", &C::price_cents, " Price in cents of `currency`."), field("currency", &C::currency, " Currency of the price."),
                      field("version", &C::version, " The published version."), field("creator_tenant_id", &C::creator_tenant_id, " The workspace that published the item."),
                      field("installed", &C::installed, " Whether the viewed scope already has the item.")};
  }
  bool operator==(const CatalogItemPublicDto&) const = default;
};

// `items.size()` plus `dropped_count` equals the number of rows received, since each row goes to
// exactly one of them. `partial` is independent of the drops, so a short or even empty `items` can
// come with it set.
struct CatalogBrowseResult {
  std::vector<CatalogItemPublicDto> items;
  std::size_t dropped_count = 0;
  bool partial = false;

  VELMORIA_RECORD(CatalogBrowseResult, " The published items the viewed scope can see, with what was dropped.")
  static constexpr auto fields() {
    using B = CatalogBrowseResult;
    return std::tuple{field("items", &B::items, " The rows that passed the item check, in the runtime's order."),
                      size_field("dropped_count", &B::dropped_count, " Rows the runtime sent that failed the check."),
                      field("partial", &B::partial, " A full page came back: the list may be incomplete.")};
  }
  bool operator==(const CatalogBrowseResult&) const = default;
};

// Filled by `read_receipt` through a separate field table that has to stay in step with these
// members.
struct InstallOutDto {
  std::string item_id;
  std::string version;
  // Absence is a normal outcome and passes `check_receipt`; code using the receipt has to test for
  // it.
  std::optional<std::string> txn_id;
  std::string payout_status;
  std::string legal_status;
  std::optional<std::string> consent_manifest_ref;
  // Kept as the text received and checked only for not being blank, so it may not parse as a time.
  std::string installed_at;
  // `check_receipt` accepts a receipt with false here, so a successful install command does not by
  // itself mean an active enrolment.
  bool active = false;

  VELMORIA_RECORD(InstallOutDto, " The exact wire shape of one enrollment receipt.")
  static constexpr auto fields() {
    using I = InstallOutDto;
    return std::tuple{field("item_id", &I::item_id), field("version", &I::version, " The version of the item enrolled in."), field("txn_id", &I::txn_id, " The transaction id, when there is one."),
                      field("payout_status", &I::payout_status), field("legal_status", &I::legal_status),
                      field("consent_manifest_ref", &I::consent_manifest_ref, " A reference to the consent manifest, when there is one."),
                      field("installed_at", &I::installed_at), field("active", &I::active, " Whether the enrolment is active.")};
  }
  bool operator==(const InstallOutDto&) const = default;
};

}  // namespace velmoria::commands::catalog

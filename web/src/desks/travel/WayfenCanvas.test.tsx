import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { TripItinerary, TripShelf } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler, said } from "../../test/fake-bridge";
import { WayfenCanvas } from "./WayfenCanvas";
import { dateInWords, emptyShelf, slugFromName, type Brain } from "./trip-words";

const ATTRIBUTION = "Climate normals 1991-2020 derived from NOAA NCEI Global Surface Summary of the Day and Global Historical Climatology Network daily. City names and coordinates from GeoNames, CC BY 4.0, subset and reformatted.";

function shelf(over: Partial<TripShelf> = {}): TripShelf {
  return {
    itineraries: [],
    unreadable: [],
    unresolved: [],
    failed: [],
    sources_scanned: 1,
    sources_connected: 1,
    scopes_scanned: ["Me"],
    scopes_unavailable: [],
    weather_attribution: ATTRIBUTION,
    weather_cities_known: 0,
    ...over,
  };
}

function trip(over: Partial<TripItinerary> = {}): TripItinerary {
  return {
    slug: "bali",
    title: "Bali",
    notes: null,
    window_start: "2026-10-01",
    window_end: "2026-10-10",
    window_days: 10,
    segments: [
      {
        city: "Ubud",
        country: "Indonesia",
        arrive: "2026-10-01",
        depart: "2026-10-03",
        status: "locked",
        scope: "personal",
        note: null,
        companions: ["Ana", "Bo"],
        booking: { flights: "confirmed", accommodation: "not-booked", activities: "unknown" },
        climate: { city: "Ubud", country: "Indonesia", period: "1991-2020", start: "2026-10-01", end: "2026-10-03", days: 3, high_c: 31.2, low_c: 22.5 },
      },
    ],
    open_windows: [{ index: 1, start: "2026-10-04", end: "2026-10-10", days: 7, after: "Ubud", before: null }],
    scope_id: "me",
    scope_name: "Me",
    plans: [],
    prerequisites: [],
    dossiers: [
      {
        file: "Dossiers/bali/ubud.md",
        trip: "bali",
        city: "Ubud",
        last_updated: null,
        shelves: [
          { key: "eat", entries: [{ name: "Warung", area: null, link: null, note: null, coordinate: null, distinction: { kind: "michelin_star", detail: null, guide_year: 2025, source: "Guide" }, provenance: { recorded_by: "wayfen", source: "guide site", as_of: null } }] },
          { key: { custom: "work-cafes" }, entries: [{ name: "Desk", area: null, link: null, note: null, coordinate: { lat: -8.5, lon: 115.2 }, distinction: null, provenance: { recorded_by: "operator", source: null, as_of: null } }] },
        ],
      },
    ],
    reservations: [
      { file: "Reservations/bali/r.md", trip: "bali", city: null, kind: "flight", provider: "GA", starts: "2026-10-01", ends: null, origin: "SIN", destination: "DPS", extractor: "heuristic", message_id: "m", account: "a", received: "2026-08-01", state: "proposed", companions: null },
    ],
    saved_places: [{ file: "Saved Places/bali/s.md", trip: "bali", city: "Ubud", exported_at: "2026-08-01", lists: ["Want to go"], imported: 5, placed: 3, unplaced: 2 }],
    events: [
      {
        file: "Events/bali/e.md",
        trip: "bali",
        city: null,
        last_updated: null,
        events: [
          { name: "Galungan", starts: "2026-10-02", ends: "2026-10-02", city: "Ubud", country: null, relevance: "during_stay", provenance: { recorded_by: "operator", source: "s", as_of: null } },
          { name: "Nyepi", starts: "2027-03-19", ends: "2027-03-19", city: null, country: null, relevance: "outside_trip", provenance: { recorded_by: "operator", source: "s", as_of: null } },
        ],
      },
    ],
    ...over,
  };
}

async function show(handlers: Record<string, Handler>, brains: Brain[] | null = null, scopeId = "me") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <WayfenCanvas scopeId={scopeId} brains={brains} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

afterEach(() => {
  delete (window as { __VELMORIA_BRIDGE__?: unknown }).__VELMORIA_BRIDGE__;
});

describe("WayfenCanvas", () => {
  it("tells the three empty shelves apart by their counters", () => {
    expect(emptyShelf(shelf({ sources_scanned: 0, sources_connected: 0 }))).toBe("no_folders");
    expect(emptyShelf(shelf({ sources_connected: 0 }))).toBe("no_travel_folder");
    expect(emptyShelf(shelf())).toBe("no_trips");
    expect(emptyShelf(shelf({ itineraries: [trip()] }))).toBeNull();
  });

  it("shows a trip with climate beside its attribution, suggestions flagged and outside events apart", async () => {
    await show({ trips_read_all: () => shelf({ itineraries: [trip()], unresolved: ["Trips/typo.md"] }) });
    const article = screen.getByRole("article", { name: "Bali" });
    expect(within(article).getByText(/Typically 31.2° \/ 22.5°C/)).toBeTruthy();
    expect(within(article).getByText((_, el) => el?.tagName === "SMALL" && (el.textContent ?? "").includes(ATTRIBUTION))).toBeTruthy();
    expect(within(article).getByText("With Ana, Bo")).toBeTruthy();
    expect(within(article).getByText(/Flights: confirmed · Stay: not booked · Activities: unknown/)).toBeTruthy();
    expect(within(article).getByText(/Oct 4\s*–\s*10, 2026 \(7 days\) after Ubud/)).toBeTruthy();
    expect(within(article).getByText("Michelin star, guide 2025 · Guide")).toBeTruthy();
    expect(within(article).getByText("work-cafes")).toBeTruthy();
    expect(within(article).getByText("1 entry has no position and cannot be placed on a map.")).toBeTruthy();
    expect(within(article).getByText(/Suggestion read from the message text/)).toBeTruthy();
    expect(within(article).getByText("Want to go, exported 1 August 2026: 5 read, 3 placed, 2 not readable")).toBeTruthy();
    const outside = article.querySelector('[data-relevance="outside_trip"]');
    expect(outside?.textContent).toContain("Nyepi");
    expect(article.querySelector('[data-relevance="during_stay"]')?.textContent).toContain("Galungan");
    expect(screen.getByText("Trips/typo.md")).toBeTruthy();
  });

  it.each([
    ["en", /^Oct 1\s*–\s*3, 2026 · /, "Galungan · Oct 2, 2026", "Flight · GA · Oct 1, 2026", /after Route 66$/],
    ["es", /^1\s*–\s*3 oct 2026 · /, "Galungan · 2 oct 2026", "Vuelo · GA · 1 oct 2026", /después de Route 66$/],
  ])("writes a stop's, an event's and a reservation's days in words in %s, and a place named with a number as its name", async (language, leg, event, reservation, after) => {
    writeStored(StorageKeys.localePreference, language);
    const base = trip();
    await show({ trips_read_all: () => shelf({ itineraries: [trip({ open_windows: [{ ...base.open_windows[0], after: "Route 66" }] })] }) });
    const article = screen.getByRole("article", { name: "Bali" });
    expect(article.querySelector('[data-status="locked"] span')?.textContent).toMatch(leg);
    expect(within(article).getByText(event)).toBeTruthy();
    expect(within(article).getByText(reservation)).toBeTruthy();
    expect(within(article).getByText(after)).toBeTruthy();
    expect(article.textContent).not.toMatch(/\d{4}-\d{2}-\d{2}/);
  });

  it("shows the empty state its counters tell, never an error", async () => {
    await show({ trips_read_all: () => shelf({ sources_scanned: 0, sources_connected: 0, scopes_scanned: [] }) });
    expect(screen.getByText(/No folder is connected here yet/)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("saves a trip, says where it landed and reads the shelf again", async () => {
    const bridge = await show({
      trips_read_all: () => shelf(),
      trips_write_itinerary: () => ({ itinerary: trip(), folder: "Vault", file: "🧳 Travel/Itineraries/bali.md" }),
    });
    fireEvent.click(screen.getByRole("button", { name: "New trip" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Trip name" }), { target: { value: "Bali" } });
    // The short name follows the name; nobody types an id.
    expect((screen.getByRole("textbox", { name: "Short name for its files" }) as HTMLInputElement).value).toBe("bali");
    fireEvent.click(screen.getByRole("button", { name: "Save trip" }));
    await act(() => flush(10));
    expect(screen.getByRole("status").textContent).toBe("Saved in Vault, 🧳 Travel/Itineraries/bali.md");
    expect(bridge.callsOf("trips_write_itinerary")[0]).toMatchObject({ scopeId: "me", input: { slug: "bali", title: "Bali", notes: null } });
    expect(bridge.callsOf("trips_read_all")).toHaveLength(2);
  });

  it.each([
    ["Bali & Lombok 2026", "bali-lombok-2026"],
    ["  Café São Paulo ", "cafe-sao-paulo"],
    ["!!!", ""],
  ])("makes the short name of %j %j", (name, slug) => {
    expect(slugFromName(name)).toBe(slug);
  });

  it("keeps a short name the member wrote when the name changes after", async () => {
    await show({ trips_read_all: () => shelf() });
    fireEvent.click(screen.getByRole("button", { name: "New trip" }));
    const short = () => screen.getByRole("textbox", { name: "Short name for its files" }) as HTMLInputElement;
    fireEvent.change(short(), { target: { value: "my-bali" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Trip name" }), { target: { value: "Bali in October" } });
    expect(short().value).toBe("my-bali");
  });

  it("asks for the brain on Master and shows a refusal as its sentence", async () => {
    const bridge = await show(
      {
        trips_read_all: () => shelf(),
        trips_write_itinerary: () => {
          throw said("runtime error: The trip cannot end before it starts.");
        },
      },
      [
        { id: "a", name: "Alpha" },
        { id: "b", name: "Beta" },
      ],
      "master",
    );
    fireEvent.click(screen.getByRole("button", { name: "New trip" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Brain to save it in" }), { target: { value: "b" } });
    fireEvent.click(screen.getByRole("button", { name: "Save trip" }));
    await act(() => flush(10));
    expect(bridge.callsOf("trips_write_itinerary")[0]).toMatchObject({ scopeId: "b" });
    expect(screen.getByRole("alert").textContent).toBe("The trip cannot end before it starts.");
  });

  it("says nothing was imported when the picker closes", async () => {
    const bridge = await show({ trips_read_all: () => shelf({ itineraries: [trip()] }), trips_import_saved_places: () => null });
    const form = screen.getByRole("form", { name: "Import saved places" });
    fireEvent.change(within(form).getByLabelText("Exported on"), { target: { value: "2026-08-01" } });
    fireEvent.click(within(form).getByRole("button", { name: "Choose an export…" }));
    await act(() => flush(10));
    expect(within(form).getByRole("status").textContent).toBe("Nothing was imported.");
    expect(bridge.callsOf("trips_import_saved_places")[0]).toEqual({ scopeId: "me", trip: "bali", city: "Ubud", shelf: "eat", exportedAt: "2026-08-01" });
    expect(bridge.callsOf("trips_read_all")).toHaveLength(1);
  });

  it("writes dates in words in the member's language", () => {
    expect(dateInWords("2026-08-01", "en")).toBe("1 August 2026");
    expect(dateInWords("2026-08-01", "es")).toBe("1 de agosto de 2026");
    expect(dateInWords("soon", "en")).toBe("soon");
  });
});

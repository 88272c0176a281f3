// Generated from the back end's command registry by velmoria-bindgen. Do not edit by hand:
// run `cmake --build <build folder> --target bindings` after changing a command or record.
/* eslint-disable */
import { invoke } from "../bridge";

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

// A rejection that is the back end's error value becomes an error result; a script error (a
// fault of the bridge itself) is thrown on unchanged.
async function settle<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as E };
  }
}

export const commands = {
  async readFile(path: string): Promise<Result<string, string>> {
    return settle(invoke("read_file", { path }));
  },
  async writeFile(path: string, contents: string): Promise<Result<null, string>> {
    return settle(invoke("write_file", { path, contents }));
  },
  /**
   * Lists the files of a teammate's workspace folder for the composer: the desk's own folder, or
   * `memberFolder` when an agent folder grant covers it (audited first). Names only, at most 5,000.
   */
  async workspaceFiles(scopeId: string, mushroom: string, memberFolder: string | null): Promise<Result<WorkspaceFilesReply, string>> {
    return settle(invoke("workspace_files", { scopeId, mushroom, memberFolder }));
  },
  /**
   * Lets the member choose a folder and grants it to the Workspace; null when the chooser was closed.
   */
  async documentsPickFolder(scopeId: string): Promise<Result<DocumentFolderGrant | null, string>> {
    return settle(invoke("documents_pick_folder", { scopeId }));
  },
  /**
   * Pauses, resumes or removes the folder grant `root_id` of the Workspace.
   */
  async documentsChangeFolderGrant(scopeId: string, rootId: string, action: DocumentGrantAction): Promise<Result<null, string>> {
    return settle(invoke("documents_change_folder_grant", { scopeId, rootId, action }));
  },
  /**
   * The documents of the folders the signed-in member granted to the Workspace `scope_id`, with
   * each grant's state and the organisation's policy; walked fresh each time within a fixed budget.
   */
  async documentsList(scopeId: string): Promise<Result<DocumentCatalog, string>> {
    return settle(invoke("documents_list", { scopeId }));
  },
  /**
   * One page (1 to 50, `limit`) of the Workspace's documents whose name, folder or source holds
   * every term of `query`, accents and case ignored; served from a catalog reused for 45 seconds.
   */
  async documentsSearch(scopeId: string, query: string, limit: number): Promise<Result<DocumentSearchPage, string>> {
    return settle(invoke("documents_search", { scopeId, query, limit }));
  },
  /**
   * A bounded preview of one catalogued document: text, Markdown, PDF bytes, Markdown extracted by the
   * document reader, an embedded image, or `native_only` when it opens only in its own application.
   */
  async documentsPreview(scopeId: string, rootId: string, relativePath: string): Promise<Result<DocumentPreview, string>> {
    return settle(invoke("documents_preview", { scopeId, rootId, relativePath }));
  },
  /**
   * Opens a catalogued document with the desktop's default application.
   */
  async documentsOpen(scopeId: string, rootId: string, relativePath: string): Promise<Result<null, string>> {
    return settle(invoke("documents_open", { scopeId, rootId, relativePath }));
  },
  /**
   * Shows a catalogued document's folder in the file manager.
   */
  async documentsReveal(scopeId: string, rootId: string, relativePath: string): Promise<Result<null, string>> {
    return settle(invoke("documents_reveal", { scopeId, rootId, relativePath }));
  },
  /**
   * Saves an edited Markdown note when the file still holds exactly `openedContents`; otherwise
   * answers `conflict` (or `read_only`, `too_large`) and leaves the file alone.
   */
  async documentsWrite(scopeId: string, rootId: string, relativePath: string, contents: string, openedContents: string): Promise<Result<DocumentWriteOutcome, string>> {
    return settle(invoke("documents_write", { scopeId, rootId, relativePath, contents, openedContents }));
  },
  /**
   * Every trip the brain `scope_id` (or, for "master", every brain on this device) can read from its
   * granted folders, with the documents tagged to each and what could not be read.
   */
  async tripsReadAll(scopeId: string): Promise<Result<TripShelf, string>> {
    return settle(invoke("trips_read_all", { scopeId }));
  },
  /**
   * Creates or replaces one itinerary in one brain's granted folder; the member's own text below the
   * header is kept. Answers the trip as read back and where it was saved.
   */
  async tripsWriteItinerary(scopeId: string, input: TripItineraryInput): Promise<Result<TripWriteResult, string>> {
    return settle(invoke("trips_write_itinerary", { scopeId, input }));
  },
  /**
   * Adds one entry to the dossier of `city` on the trip `trip`, creating the dossier if needed.
   */
  async tripsWriteDossierEntry(scopeId: string, trip: string, city: string, entry: TripDossierEntryInput): Promise<Result<TripDossierWriteResult, string>> {
    return settle(invoke("trips_write_dossier_entry", { scopeId, trip, city, entry }));
  },
  /**
   * Imports one saved-places export the member picks onto one shelf of one city's dossier, with a
   * dated receipt; null when the picker was closed.
   */
  async tripsImportSavedPlaces(scopeId: string, trip: string, city: string, shelf: string, exportedAt: string): Promise<Result<TripSavedPlacesImportResult | null, string>> {
    return settle(invoke("trips_import_saved_places", { scopeId, trip, city, shelf, exportedAt }));
  },
  /**
   * Searches the connected Google Drive, OneDrive and GitHub documents of the viewed workspace. Each
   * filter may be null: `query` narrows by text, `source` by provider and `kind` by document kind.
   * `limit` and `offset` page through the results.
   */
  async connectedDocumentsCatalog(scopeId: string, query: string | null, source: string | null, kind: string | null, limit: number | null, offset: number | null): Promise<Result<ConnectedDocumentCatalogResult, string>> {
    return settle(invoke("connected_documents_catalog", { scopeId, query, source, kind, limit, offset }));
  },
  /**
   * Resolves the safe metadata of the ids that the interface keeps as recent or important, without
   * paging through the whole catalog. Between 1 and 250 ids; an answer for another workspace, with a
   * document not asked for or with one document twice is refused.
   */
  async connectedDocumentsLookup(scopeId: string, documentIds: string[]): Promise<Result<ConnectedDocumentCatalogResult, string>> {
    return settle(invoke("connected_documents_lookup", { scopeId, documentIds }));
  },
  /**
   * Fetches a bounded extracted preview of one document, named by its opaque id.
   */
  async connectedDocumentsPreview(scopeId: string, documentId: string): Promise<Result<ConnectedDocumentPreview, string>> {
    return settle(invoke("connected_documents_preview", { scopeId, documentId }));
  },
  async shellExec(cmd: string, args: string[]): Promise<Result<ShellStubOutput, string>> {
    return settle(invoke("shell_exec", { cmd, args }));
  },
  /**
   * Calls, errors and latencies per tool server and tool since launch, and the scale triggers fired.
   */
  async mcpUsageStats(): Promise<Result<McpUsageStats, string>> {
    return settle(invoke("mcp_usage_stats"));
  },
  /**
   * The stored tool servers with their live state and tools; secret names only, never values.
   */
  async mcpListServers(): Promise<Result<McpServerEntry[], string>> {
    return settle(invoke("mcp_list_servers"));
  },
  /**
   * Adds a stdio tool server, or edits the stored one of the same name, and starts it. Environment
   * values go to the keychain; a failed start is reported in the answer's `error`.
   */
  async mcpAddServer(config: McpConfig): Promise<Result<McpServerEntry, string>> {
    return settle(invoke("mcp_add_server", { config }));
  },
  /**
   * Stops the named server, deletes its keychain secrets, then its stored row.
   */
  async mcpRemoveServer(name: string): Promise<Result<null, string>> {
    return settle(invoke("mcp_remove_server", { name }));
  },
  /**
   * Starts the named stored server again (the Retry action), under today's team policy.
   */
  async mcpRestartServer(name: string): Promise<Result<McpServerEntry, string>> {
    return settle(invoke("mcp_restart_server", { name }));
  },
  /**
   * Makes sure the managed Python for tool servers is present.
   */
  async mcpPrepareManagedRuntime(): Promise<Result<ManagedRuntimeStatus, string>> {
    return settle(invoke("mcp_prepare_managed_runtime"));
  },
  /**
   * Reads the state of the WhatsApp link for the card and Settings: the bridge, the tools, the phone
   * link, the live QR code, chat and send counts, and the tools servers per workspace.
   */
  async whatsappStatus(): Promise<Result<WhatsAppStatus, string>> {
    return settle(invoke("whatsapp_status"));
  },
  /**
   * Connects WhatsApp for the given scope. It starts the bridge, and with it the WhatsApp tools
   * server, whose first start runs beside the QR code. Progress is then read through `whatsapp_status`.
   */
  async whatsappConnect(scopeId: string): Promise<Result<null, string>> {
    return settle(invoke("whatsapp_connect", { scopeId }));
  },
  /**
   * Links the phone by an 8-character code that the member types on the phone, instead of by
   * scanning the QR code. Answers that code. The phone number goes only to WhatsApp, through the bridge.
   */
  async whatsappPairPhone(phoneNumber: string): Promise<Result<string, string>> {
    return settle(invoke("whatsapp_pair_phone", { phoneNumber }));
  },
  /**
   * Disconnects WhatsApp. Answers true when the phone may still list Velmoria under its linked
   * devices; the member then removes it there.
   */
  async whatsappDisconnect(): Promise<Result<boolean, string>> {
    return settle(invoke("whatsapp_disconnect"));
  },
  /**
   * The Superhuman Docs connection of this workspace with its live tools; null when none is stored.
   */
  async mcpSuperhumanDocsStatus(tenantId: string): Promise<Result<McpServerEntry | null, string>> {
    return settle(invoke("mcp_superhuman_docs_status", { tenantId }));
  },
  /**
   * Stores the pasted Superhuman Docs token (keychain) and the connection's row for one Personal
   * workspace, then starts it; a failed start is answered in `error` and can be retried.
   */
  async mcpConnectSuperhumanDocs(token: string, tenantId: string): Promise<Result<McpServerEntry, string>> {
    return settle(invoke("mcp_connect_superhuman_docs", { token, tenantId }));
  },
  /**
   * Starts the stored Superhuman Docs connection again with the token in the keychain.
   */
  async mcpRetrySuperhumanDocs(tenantId: string): Promise<Result<McpServerEntry, string>> {
    return settle(invoke("mcp_retry_superhuman_docs", { tenantId }));
  },
  /**
   * Stops the Superhuman Docs connection and deletes its token and row.
   */
  async mcpDisconnectSuperhumanDocs(tenantId: string): Promise<Result<null, string>> {
    return settle(invoke("mcp_disconnect_superhuman_docs", { tenantId }));
  },
  /**
   * The tenant's linked Granola accounts and the pending link attempt, if any.
   */
  async granolaAccounts(tenantId: string): Promise<Result<GranolaAccounts, string>> {
    return settle(invoke("granola_accounts", { tenantId }));
  },
  /**
   * Begins a link attempt through Granola's own authorization. The callback returns to a listener on
   * this computer (127.0.0.1). `account_id` names the linked account that the attempt concerns, or is
   * null. Answers the attempt's id and the address to open.
   */
  async granolaConnectBegin(tenantId: string, accountId: string | null): Promise<Result<GranolaConnectBegin, string>> {
    return settle(invoke("granola_connect_begin", { tenantId, accountId }));
  },
  /**
   * Cancels the pending attempt that `attempt_id` names.
   */
  async granolaConnectCancel(tenantId: string, attemptId: string): Promise<Result<null, string>> {
    return settle(invoke("granola_connect_cancel", { tenantId, attemptId }));
  },
  /**
   * Disconnects one linked account and answers the refreshed accounts.
   */
  async granolaDisconnect(tenantId: string, accountId: string): Promise<Result<GranolaAccounts, string>> {
    return settle(invoke("granola_disconnect", { tenantId, accountId }));
  },
  /**
   * Sets, for the tenant's Granola link, whether meeting notes may be read and whether transcripts
   * may be read. Answers the refreshed accounts, whose views carry the same two flags.
   */
  async granolaPermissions(tenantId: string, notesEnabled: boolean, transcriptsEnabled: boolean): Promise<Result<GranolaAccounts, string>> {
    return settle(invoke("granola_permissions", { tenantId, notesEnabled, transcriptsEnabled }));
  },
  /**
   * Registers and starts the stdio servers configured in other programs on this machine.
   */
  async mcpImportFleet(): Promise<Result<ImportResult, string>> {
    return settle(invoke("mcp_import_fleet"));
  },
  /**
   * The servers the import would register, with each command, before the member confirms.
   */
  async mcpDiscoverImportableServers(): Promise<Result<DiscoveredMcpServer[], string>> {
    return settle(invoke("mcp_discover_importable_servers"));
  },
  /**
   * Which team scopes govern tool-server registration here and what each allows.
   */
  async mcpGovernanceView(): Promise<Result<McpGovernanceView, string>> {
    return settle(invoke("mcp_governance_view"));
  },
  /**
   * Detects the supported command-line programs on the member's PATH and builds the seven routing
   * presets against them. Answers even when nothing is found: then `needs_api_key_fallback` is true
   * and the interface shows the API-key form.
   */
  async detectClis(): Promise<Result<RouterPresets, string>> {
    return settle(invoke("detect_clis"));
  },
  /**
   * Stores a workspace with its runtime bearer and answers its summary. The token is consumed: it
   * is never echoed back, not even in an error.
   */
  async tenantAdd(tenantId: string, label: string, token: string): Promise<Result<TenantSummary, string>> {
    return settle(invoke("tenant_add", { tenantId, label, token }));
  },
  /**
   * Every usable workspace on this device, by id, for the scope switcher and the Scopes settings.
   */
  async tenantList(): Promise<Result<TenantSummary[], string>> {
    return settle(invoke("tenant_list"));
  },
  /**
   * Detaches a company or practice workspace from this device with its secrets. The personal brain
   * is never removable, and a workspace the runtime cannot classify is kept. Clears the selection
   * when it was the active one.
   */
  async tenantRemove(tenantId: string): Promise<Result<null, string>> {
    return settle(invoke("tenant_remove", { tenantId }));
  },
  /**
   * Makes `tenant_id` the active workspace and answers its summary. The id must name a usable
   * workspace of the index, so no arbitrary string becomes the active tenant.
   */
  async tenantSwitch(tenantId: string): Promise<Result<TenantSummary, string>> {
    return settle(invoke("tenant_switch", { tenantId }));
  },
  /**
   * The active workspace's summary, or null when none is selected yet.
   */
  async tenantActive(): Promise<Result<TenantSummary | null, string>> {
    return settle(invoke("tenant_active"));
  },
  /**
   * The workspace's logos and mark as the runtime holds them, and whether the caller may change them.
   */
  async workspaceBrandingGet(tenantId: string): Promise<Result<WorkspaceBranding, string>> {
    return settle(invoke("workspace_branding_get", { tenantId }));
  },
  /**
   * Saves the workspace's logos (and, with `updateMark`, its mark) and answers the branding as saved.
   */
  async workspaceBrandingSet(tenantId: string, logoDataUrl: string | null, darkLogoDataUrl: string | null, markDataUrl: string | null, updateMark: boolean): Promise<Result<WorkspaceBranding, string>> {
    return settle(invoke("workspace_branding_set", { tenantId, logoDataUrl, darkLogoDataUrl, markDataUrl, updateMark }));
  },
  /**
   * A grounded answer with citations from the scope's brain; `reason` "personal_layer_locked" when the
   * answer is missing because the personal layer is locked on this device.
   */
  async retrieveQuery(scopeId: string, query: string, maxCitations: number | null, modelPreset: string | null): Promise<Result<RetrievalResponse, string>> {
    return settle(invoke("retrieve_query", { scopeId, query, maxCitations, modelPreset }));
  },
  /**
   * A grounded answer over the scope's sources composed on the member's own subscriptions; untrusted
   * passages are scanned on the member's Claude Max first, and `reason` "injection_detected" means one
   * was flagged and nothing was composed.
   */
  async retrieveSourcesAnswerOnMax(scopeId: string, query: string, maxCitations: number | null): Promise<Result<RetrievalResponse, string>> {
    return settle(invoke("retrieve_sources_answer_on_max", { scopeId, query, maxCitations }));
  },
  /**
   * Files the member's verdict on an answer; the same `feedback_id` is filed once.
   */
  async retrieveFeedback(scopeId: string, query: string, verdict: string, answer: string | null, correction: string | null, citedChunkIds: string[], modelUsed: string | null, layerFilter: string | null, reason: string | null, feedbackId: string | null): Promise<Result<FeedbackResponse, string>> {
    return settle(invoke("retrieve_feedback", { scopeId, query, verdict, answer, correction, citedChunkIds, modelUsed, layerFilter, reason, feedbackId }));
  },
  /**
   * The scope's whole entity graph with its ingest coverage (at most `max_entities`, 1500 by default).
   */
  async graphWholeBrain(scopeId: string, maxEntities: number | null): Promise<Result<WholeBrainGraphResponse, string>> {
    return settle(invoke("graph_whole_brain", { scopeId, maxEntities }));
  },
  /**
   * The entities of the scope's brain matching `query` (at most `limit`, 20 by default).
   */
  async searchBrainEntities(scopeId: string, query: string, limit: number | null): Promise<Result<BrainEntitySearchResponse, string>> {
    return settle(invoke("search_brain_entities", { scopeId, query, limit }));
  },
  /**
   * One page of a gathering's messages (the room's default gathering when none is named); `before` pages back, and the answer's `next_before` is the next older page's cursor, or null.
   */
  async roomListMessages(scopeId: string, gatheringId: string | null, before: string | null): Promise<Result<RoomMessagesResponse, string>> {
    return settle(invoke("room_list_messages", { scopeId, gatheringId, before }));
  },
  /**
   * The messages that arrived after the cursor `after`, to catch up on new ones.
   */
  async roomMessagesSince(scopeId: string, gatheringId: string | null, after: string | null): Promise<Result<RoomMessagesResponse, string>> {
    return settle(invoke("room_messages_since", { scopeId, gatheringId, after }));
  },
  /**
   * Posts a message, into a gathering and as an answer to `parent_id` when they are given; answers the stored message.
   */
  async roomPostMessage(scopeId: string, body: string, gatheringId: string | null, parentId: string | null): Promise<Result<RoomPostResponse, string>> {
    return settle(invoke("room_post_message", { scopeId, body, gatheringId, parentId }));
  },
  /**
   * Who is present in the room.
   */
  async roomPresence(scopeId: string): Promise<Result<RoomPresenceResponse, string>> {
    return settle(invoke("room_presence", { scopeId }));
  },
  /**
   * Reports that the member is present in the room.
   */
  async roomHeartbeat(scopeId: string): Promise<Result<null, string>> {
    return settle(invoke("room_heartbeat", { scopeId }));
  },
  /**
   * The room's gatherings.
   */
  async roomGatherings(scopeId: string): Promise<Result<RoomGatheringsResponse, string>> {
    return settle(invoke("room_gatherings", { scopeId }));
  },
  /**
   * Writes a gathering's decision into the shared brain. The key travels in the Idempotency-Key header, so a retry of the same intent replays the first write.
   */
  async roomBecomesBrain(scopeId: string, gatheringId: string, decision: string, idempotencyKey: string): Promise<Result<BecomesBrainResponse, string>> {
    return settle(invoke("room_becomes_brain", { scopeId, gatheringId, decision, idempotencyKey }));
  },
  /**
   * Starts a builder session from a wish, or replays the start of the same idempotency key: the runtime
   * records the wish and opens the session's gathering in one write. A partial answer fails closed, and a
   * retry with the same key is an honest replay.
   */
  async builderSessionStart(tenantId: string, request: BuilderSessionStartRequest): Promise<Result<BuilderSessionStartResponse, string>> {
    return settle(invoke("builder_session_start", { tenantId, request }));
  },
  /**
   * Files one wish for the viewed workspace. The runtime merges the same text into the open wish it repeats; the interface tells the two apart by the id it gets back.
   */
  async wishSubmit(tenantId: string, rawText: string): Promise<Result<WishSubmitResponseDto, string>> {
    return settle(invoke("wish_submit", { tenantId, rawText }));
  },
  /**
   * Every wish the viewed workspace has filed, whatever its status, in the runtime's order.
   */
  async wishList(tenantId: string): Promise<Result<WishRecordDto[], string>> {
    return settle(invoke("wish_list", { tenantId }));
  },
  /**
   * One wish of the workspace. Another workspace's id reads as not found, never as no access.
   */
  async wishGet(tenantId: string, wishId: string): Promise<Result<WishRecordDto, string>> {
    return settle(invoke("wish_get", { tenantId, wishId }));
  },
  /**
   * A status change the runtime validates; an illegal one is refused with 400.
   */
  async wishSetStatus(tenantId: string, wishId: string, status: string): Promise<Result<WishRecordDto, string>> {
    return settle(invoke("wish_set_status", { tenantId, wishId, status }));
  },
  /**
   * The build-outcome write-back: the back end adds the workspace's bearer, which the interface never holds.
   */
  async wishBuildOutcome(tenantId: string, wishId: string, outcome: WishBuildOutcomeDto): Promise<Result<WishRecordDto, string>> {
    return settle(invoke("wish_build_outcome", { tenantId, wishId, outcome }));
  },
  /**
   * Forwards the client's triage proposal; the runtime validates it and fails closed to a disambiguation.
   */
  async wishTriage(tenantId: string, wishId: string, classification: WishTriageClassificationDto): Promise<Result<WishTriageResponseDto, string>> {
    return settle(invoke("wish_triage", { tenantId, wishId, classification }));
  },
  /**
   * One page of the published items the viewed scope can see, malformed rows dropped and counted, and
   * `partial` when a full page came back.
   */
  async catalogBrowse(tenantId: string): Promise<Result<CatalogBrowseResult, string>> {
    return settle(invoke("catalog_browse", { tenantId }));
  },
  /**
   * One published item for the detail panel; a draft or an item this scope may not see is the runtime's 404.
   */
  async catalogGetItem(tenantId: string, itemId: string): Promise<Result<CatalogItemPublicDto, string>> {
    return settle(invoke("catalog_get_item", { tenantId, itemId }));
  },
  /**
   * Installs (enrolls) the viewed scope in one item; free and priced items are the same call and the runtime
   * answers with the receipt. Sends no idempotency key: the interface keeps a second click from sending.
   */
  async catalogInstall(tenantId: string, itemId: string): Promise<Result<InstallOutDto, string>> {
    return settle(invoke("catalog_install", { tenantId, itemId }));
  },
  /**
   * The member's day in a personal scope: the merged calendar events of the window, each kept meeting with
   * a few lines of brain context, and the coverage the runtime reported. Fails closed to "unavailable".
   */
  async buildPersonalBrief(scopeId: string, windowStart: string, windowEnd: string, maxMeetings: number | null, contextLimit: number | null): Promise<Result<PersonalBrief, string>> {
    return settle(invoke("build_personal_brief", { scopeId, windowStart, windowEnd, maxMeetings, contextLimit }));
  },
  /**
   * Home's meeting projection of the viewed personal scope: the runtime's merged meetings around a moment
   * with what the read covered; "locked" without a personal credential, "unavailable" on any failed call.
   */
  async buildHomeMeetingBrief(scopeId: string, windowStart: string, windowEnd: string, around: string, maxMeetings: number | null, contextLimit: number | null): Promise<Result<HomeMeetingBrief, string>> {
    return settle(invoke("build_home_meeting_brief", { scopeId, windowStart, windowEnd, around, maxMeetings, contextLimit }));
  },
  async interviewSeed(scopeId: string, answers: InterviewAnswer[]): Promise<Result<InterviewSeedResponse, string>> {
    return settle(invoke("interview_seed", { scopeId, answers }));
  },
  async homeCommandCenter(tenantId: string, activityCursor: string | null, activityLimit: number): Promise<Result<HomeCommandCenter, string>> {
    return settle(invoke("home_command_center", { tenantId, activityCursor, activityLimit }));
  },
  async homeMarkActivitySeen(tenantId: string, cursor: string): Promise<Result<null, string>> {
    return settle(invoke("home_mark_activity_seen", { tenantId, cursor }));
  },
  /**
   * Confirms one Home approval, named by its capture and item; `destination` is the kind of record to file
   * it as, or null. Runs on a blocking worker: the keychain read and the runtime call never hold the view.
   */
  async homeConfirmApproval(tenantId: string, captureId: string, itemId: string, destination: HomeActionableKind | null): Promise<Result<null, string>> {
    return settle(invoke("home_confirm_approval", { tenantId, captureId, itemId, destination }));
  },
  /**
   * Dismisses one Home approval; the same blocking path as confirming it.
   */
  async homeDismissApproval(tenantId: string, captureId: string, itemId: string): Promise<Result<null, string>> {
    return settle(invoke("home_dismiss_approval", { tenantId, captureId, itemId }));
  },
  async homeKpiConfigGet(tenantId: string): Promise<Result<HomeKpiConfig, string>> {
    return settle(invoke("home_kpi_config_get", { tenantId }));
  },
  async homeKpiConfigPut(tenantId: string, config: HomeKpiConfig): Promise<Result<HomeKpiConfig, string>> {
    return settle(invoke("home_kpi_config_put", { tenantId, config }));
  },
  /**
   * Reads the onboarding brief the runtime wrote for the workspace, exactly as stored.
   */
  async getFirstProof(tenantId: string): Promise<Result<FirstProofBrief, string>> {
    return settle(invoke("get_first_proof", { tenantId }));
  },
  /**
   * Marks the workspace's onboarding brief seen; `newly_marked` is true only on the first mark.
   */
  async recordFirstProofOpened(tenantId: string): Promise<Result<FirstProofOpened, string>> {
    return settle(invoke("record_first_proof_opened", { tenantId }));
  },
  /**
   * Computes the onboarding brief on this device for a sealed personal brain without an inference key:
   * up to eight probes on the member's own subscriptions, at most three observations posted. A run that
   * posts nothing answers a `blocked` code, not an error.
   */
  async firstProofDeviceBrief(tenantId: string, maxCitations: number | null): Promise<Result<DeviceBriefOutcome, string>> {
    return settle(invoke("first_proof_device_brief", { tenantId, maxCitations }));
  },
  /**
   * The member's ranked personal priorities from the credential-gated route; `scope_weights` and
   * `half_life_days` are passed on unchanged. Fails closed: any failure is an error, never made-up data.
   */
  async personalPrioritiesFetch(scopeId: string, scopeWeights: JsonValue | null, halfLifeDays: number | null): Promise<Result<PersonalPrioritiesResponse, string>> {
    return settle(invoke("personal_priorities_fetch", { scopeId, scopeWeights, halfLifeDays }));
  },
  /**
   * Pins, snoozes or bumps one ranked item (`action` "pin", "snooze" or "bump"), with the personal
   * credential; the override is sealed under the member's key.
   */
  async personalPriorityOverrideSet(scopeId: string, itemId: string, action: string, delta: number | null): Promise<Result<null, string>> {
    return settle(invoke("personal_priority_override_set", { scopeId, itemId, action, delta }));
  },
  /**
   * Clears one item's override (un-pins or un-snoozes it), with the personal credential.
   */
  async personalPriorityOverrideClear(scopeId: string, itemId: string): Promise<Result<null, string>> {
    return settle(invoke("personal_priority_override_clear", { scopeId, itemId }));
  },
  /**
   * The ranked company priorities of one company scope, read with that scope's own bearer and no personal
   * credential. Fails closed: the interface shows "unavailable" for that scope.
   */
  async masterPrioritiesFetch(scopeId: string): Promise<Result<MasterPrioritiesResponse, string>> {
    return settle(invoke("master_priorities_fetch", { scopeId }));
  },
  /**
   * The member's structured goals, read with the personal credential, which never crosses back. Fails
   * closed: the interface shows "unavailable", never made-up goals.
   */
  async personalPriorityGoalsList(scopeId: string): Promise<Result<PersonalGoalsResponse, string>> {
    return settle(invoke("personal_priority_goals_list", { scopeId }));
  },
  /**
   * Creates or replaces one structured goal. An obviously bad goal (id outside the safe set, blank label,
   * no non-blank term, a weight that is not finite) is refused before any request; the runtime's 422 and
   * its 409 on the goal cap reach the member verbatim.
   */
  async personalPriorityGoalSet(scopeId: string, goalId: string, label: string, terms: string[], scope: string | null, weight: number, active: boolean): Promise<Result<null, string>> {
    return settle(invoke("personal_priority_goal_set", { scopeId, goalId, label, terms, scope, weight, active }));
  },
  /**
   * Deletes one structured goal (DELETE /personal/priorities/goals/{goal_id}) with the personal credential;
   * deleting a goal that is not there succeeds.
   */
  async personalPriorityGoalClear(scopeId: string, goalId: string): Promise<Result<null, string>> {
    return settle(invoke("personal_priority_goal_clear", { scopeId, goalId }));
  },
  /**
   * Runs one weekly chief-of-staff pass for the named tenant (administrators only) and answers the draft
   * bundle; it sends nothing and writes nothing. An empty week is an answer, not an error.
   */
  async cosRunPass(tenantId: string): Promise<Result<ChiefOfStaffBundle, string>> {
    return settle(invoke("cos_run_pass", { tenantId }));
  },
  /**
   * Writes one confirmed decision to the tenant's brain. The same decision confirmed again replays the
   * earlier write (`created` false).
   */
  async cosConfirmDecision(tenantId: string, title: string, rationale: string): Promise<Result<ConfirmDecisionResult, string>> {
    return settle(invoke("cos_confirm_decision", { tenantId, title, rationale }));
  },
  /**
   * Runs one operations pass for the named tenant (administrators only): candidate operating rules with
   * their confidence and quote. An empty corpus is an answer, not an error.
   */
  async opsRunPass(tenantId: string): Promise<Result<OperationsBundle, string>> {
    return settle(invoke("ops_run_pass", { tenantId }));
  },
  async financeSpendQuery(tenantId: string, period: string | null, personas: string[] | null, limit: number | null, offset: number | null): Promise<Result<FinanceSpendPage, string>> {
    return settle(invoke("finance_spend_query", { tenantId, period, personas, limit, offset }));
  },
  async financeSpendPersonas(tenantId: string): Promise<Result<FinancePersonas, string>> {
    return settle(invoke("finance_spend_personas", { tenantId }));
  },
  async financeSpendIngest(tenantId: string, entries: FinanceSpendEntryInput[]): Promise<Result<FinanceSpendIngestResult, string>> {
    return settle(invoke("finance_spend_ingest", { tenantId, entries }));
  },
  async financeProvisionState(tenantId: string): Promise<Result<FinanceProvisionState, string>> {
    return settle(invoke("finance_provision_state", { tenantId }));
  },
  async financeDealList(tenantId: string, limit: number | null, offset: number | null): Promise<Result<FinanceDealPage, string>> {
    return settle(invoke("finance_deal_list", { tenantId, limit, offset }));
  },
  async financeEvidenceList(tenantId: string, limit: number | null, offset: number | null): Promise<Result<FinanceEvidencePage, string>> {
    return settle(invoke("finance_evidence_list", { tenantId, limit, offset }));
  },
  async financeDealWrite(tenantId: string, record: FinanceDealInput, body: string | null): Promise<Result<FinanceWriteResult, string>> {
    return settle(invoke("finance_deal_write", { tenantId, record, body }));
  },
  async financeEvidenceWrite(tenantId: string, record: FinanceEvidenceInput, body: string | null): Promise<Result<FinanceWriteResult, string>> {
    return settle(invoke("finance_evidence_write", { tenantId, record, body }));
  },
  async financeSoxStamp(tenantId: string, decisionType: FinanceDecisionType, decisionRef: string, evidenceRefs: string[], controlIds: string[]): Promise<Result<FinanceSoxStamp, string>> {
    return settle(invoke("finance_sox_stamp", { tenantId, decisionType, decisionRef, evidenceRefs, controlIds }));
  },
  async personalFinanceAccounts(tenantId: string): Promise<Result<PersonalFinanceSnapshot, PersonalFinanceError>> {
    return settle(invoke("personal_finance_accounts", { tenantId }));
  },
  async personalFinancePutAccount(tenantId: string, accountId: string, input: PersonalFinancePutInput): Promise<Result<PersonalFinanceMutationResult, PersonalFinanceError>> {
    return settle(invoke("personal_finance_put_account", { tenantId, accountId, input }));
  },
  async personalFinanceDeleteAccount(tenantId: string, accountId: string, input: PersonalFinanceMutationInput): Promise<Result<PersonalFinanceMutationResult, PersonalFinanceError>> {
    return settle(invoke("personal_finance_delete_account", { tenantId, accountId, input }));
  },
  /**
   * A proposed editorial calendar from the stored marketing configuration; nothing is written.
   */
  async marketingEditorialCalendar(tenantId: string): Promise<Result<EditorialCalendar, string>> {
    return settle(invoke("marketing_editorial_calendar", { tenantId }));
  },
  /**
   * The last computed analytics brief, or null when none was ever computed; never recomputes.
   */
  async marketingAnalyticsBrief(tenantId: string): Promise<Result<MarketingAnalyticsBrief | null, string>> {
    return settle(invoke("marketing_analytics_brief", { tenantId }));
  },
  /**
   * Recomputes the analytics brief now and advances its baseline: only on the member's Run.
   */
  async marketingAnalyticsBriefRun(tenantId: string): Promise<Result<MarketingAnalyticsBrief, string>> {
    return settle(invoke("marketing_analytics_brief_run", { tenantId }));
  },
  /**
   * The marketing team's roles and KPI readings, or null when the workspace has no roster.
   */
  async marketingTeamKpis(tenantId: string): Promise<Result<TeamKpiView | null, string>> {
    return settle(invoke("marketing_team_kpis", { tenantId }));
  },
  /**
   * The consent link for the workspace's channel, checked to lead to Google's sign-in; never opened here.
   */
  async marketingYoutubeConnectBegin(tenantId: string): Promise<Result<YouTubeConnectBegin, string>> {
    return settle(invoke("marketing_youtube_connect_begin", { tenantId }));
  },
  /**
   * Whether the workspace's channel is connected and, after a failed attempt, why.
   */
  async marketingYoutubeConnectStatus(tenantId: string): Promise<Result<YouTubeConnectStatus, string>> {
    return settle(invoke("marketing_youtube_connect_status", { tenantId }));
  },
  /**
   * Titles, thumbnail briefs and a description for one video, each citing the channel's measured videos.
   */
  async marketingYoutubePackaging(tenantId: string, request: YouTubePackagingRequest): Promise<Result<YouTubePackaging, string>> {
    return settle(invoke("marketing_youtube_packaging", { tenantId, request }));
  },
  /**
   * The whole publish queue, deleted rows included, with the review policy and the recent counts.
   */
  async marketingPublishQueue(tenantId: string): Promise<Result<PublishQueueResponse, string>> {
    return settle(invoke("marketing_publish_queue", { tenantId }));
  },
  /**
   * Read the current workspace's shared review policy and real member IDs.
   */
  async marketingPublishReviewPolicy(tenantId: string): Promise<Result<PublishReviewPolicy, string>> {
    return settle(invoke("marketing_publish_review_policy", { tenantId }));
  },
  /**
   * Only a current signed-in workspace admin may replace the reviewer IDs.
   */
  async marketingPublishReviewPolicySet(tenantId: string, change: PublishReviewPolicyChange): Promise<Result<PublishReviewPolicy, string>> {
    return settle(invoke("marketing_publish_review_policy_set", { tenantId, change }));
  },
  /**
   * Reject an exact reviewed revision.
   */
  async marketingPublishReject(tenantId: string, rowId: string, decision: PublishReviewRejectBody): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_reject", { tenantId, rowId, decision }));
  },
  /**
   * Approve the exact row/policy revisions, persisted account and date shown.
   * The server compares them atomically; approval never edits the post.
   */
  async marketingPublishApprove(tenantId: string, rowId: string, decision: PublishReviewDecisionBody): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_approve", { tenantId, rowId, decision }));
  },
  /**
   * An effective edit returns the post to held and invalidates approval.
   */
  async marketingPublishEdit(tenantId: string, rowId: string, change: PublishRowChange): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_edit", { tenantId, rowId, change }));
  },
  /**
   * Soft-delete the exact revision; this does not delete a live provider post.
   */
  async marketingPublishDelete(tenantId: string, rowId: string, expectedRevision: number): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_delete", { tenantId, rowId, expectedRevision }));
  },
  /**
   * Restore the exact revision to held; restoration never approves it.
   */
  async marketingPublishRestore(tenantId: string, rowId: string, expectedRevision: number): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_restore", { tenantId, rowId, expectedRevision }));
  },
  /**
   * Prepare a nonpublishing post. Creating it is not approval.
   */
  async marketingPublishAdd(tenantId: string, draft: PublishRowCreate): Promise<Result<PublishRow, string>> {
    return settle(invoke("marketing_publish_add", { tenantId, draft }));
  },
  /**
   * Uploads one image (or mp4) sent as base64; the receipt's media_id goes into a post.
   */
  async marketingPublishMediaUpload(tenantId: string, filename: string, contentType: string, bytesB64: string): Promise<Result<MediaAsset, string>> {
    return settle(invoke("marketing_publish_media_upload", { tenantId, filename, contentType, bytesB64 }));
  },
  /**
   * Picks, reads and uploads one mp4 video in the back end; null when the picker was closed.
   */
  async marketingPublishMediaPickVideo(tenantId: string): Promise<Result<MediaAsset | null, string>> {
    return settle(invoke("marketing_publish_media_pick_video", { tenantId }));
  },
  /**
   * The masked credential state of each publishing platform; no token crosses.
   */
  async marketingPublishCredentials(tenantId: string): Promise<Result<PublishCredentials, string>> {
    return settle(invoke("marketing_publish_credentials", { tenantId }));
  },
  /**
   * The workspace's marketing configuration, or null when it was never configured.
   */
  async marketingConfigGet(tenantId: string): Promise<Result<MarketingConfig | null, string>> {
    return settle(invoke("marketing_config_get", { tenantId }));
  },
  /**
   * Saves the marketing configuration (the runtime merges it); the operator's seat keys are never sent.
   */
  async marketingConfigSet(tenantId: string, config: MarketingConfig): Promise<Result<MarketingConfig, string>> {
    return settle(invoke("marketing_config_set", { tenantId, config }));
  },
  /**
   * The workspace's brand voice profile, or null when it never saved one.
   */
  async brandConfigGet(tenantId: string): Promise<Result<BrandVoiceConfig | null, string>> {
    return settle(invoke("brand_config_get", { tenantId }));
  },
  /**
   * Replaces the brand voice profile whole; all ten fields are always sent.
   */
  async brandConfigSet(tenantId: string, config: BrandVoiceConfig): Promise<Result<BrandVoiceConfig, string>> {
    return settle(invoke("brand_config_set", { tenantId, config }));
  },
  /**
   * Adds an idea typed on the desk, accepted from the start; `created` false is the runtime's replay.
   */
  async marketingIdeaAdd(tenantId: string, idea: ContentIdeaDraft): Promise<Result<ContentIdeaReceipt, string>> {
    return settle(invoke("marketing_idea_add", { tenantId, idea }));
  },
  /**
   * One content idea of the workspace, as the runtime holds it.
   */
  async marketingIdeaGet(tenantId: string, ideaRef: string): Promise<Result<ContentIdeaState, string>> {
    return settle(invoke("marketing_idea_get", { tenantId, ideaRef }));
  },
  /**
   * Rewords or discards an idea against the angle and status just read.
   */
  async marketingIdeaUpdate(tenantId: string, ideaRef: string, change: ContentIdeaChange): Promise<Result<ContentIdeaState, string>> {
    return settle(invoke("marketing_idea_update", { tenantId, ideaRef, change }));
  },
  /**
   * Accepts an idea Brisel proposed, against the angle and status just read; audited before the call.
   */
  async marketingIdeaAccept(tenantId: string, ideaRef: string, expectedAngle: string, expectedStatus: string): Promise<Result<ContentIdeaState, string>> {
    return settle(invoke("marketing_idea_accept", { tenantId, ideaRef, expectedAngle, expectedStatus }));
  },
  /**
   * Has Brisel propose grounded ideas; the receipt says what was written, dropped and considered.
   */
  async marketingIdeasPropose(tenantId: string, request: ProposeIdeasRequest): Promise<Result<ProposeIdeasReceipt, string>> {
    return settle(invoke("marketing_ideas_propose", { tenantId, request }));
  },
  /**
   * The member's floor and pattern profile of the viewed personal brain, recomputed by the runtime over
   * the sealed journal; an empty journal answers `reason` "no_readings".
   */
  async personalFloorProfileFetch(scopeId: string): Promise<Result<FloorProfile, string>> {
    return settle(invoke("personal_floor_profile_fetch", { scopeId }));
  },
  /**
   * Seals a batch of floor-tagged journal entries into the member's personal corpus; floors off the scale
   * are stored and listed back in `unmapped_floors`.
   */
  async personalJournalIngest(scopeId: string, entries: JournalEntryInput[]): Promise<Result<JournalIngestResult, string>> {
    return settle(invoke("personal_journal_ingest", { scopeId, entries }));
  },
  /**
   * Runs one personal pass (rise, coaching, insights or plan) over the member's sealed journal; `brief`
   * steers it. An empty corpus answers an empty text with the reason "no_readings".
   */
  async personalPassRun(scopeId: string, kind: string, brief: string | null): Promise<Result<PersonalPass, string>> {
    return settle(invoke("personal_pass_run", { scopeId, kind, brief }));
  },
  /**
   * An explicit journal run over one personal brain's granted folders; a dry run sends nothing. Not recorded.
   */
  async personalJournalSyncRun(scopeId: string, batchSize: number | null, dryRun: boolean): Promise<Result<JournalSyncSummary, string>> {
    return settle(invoke("personal_journal_sync_run", { scopeId, batchSize, dryRun }));
  },
  /**
   * The journal sync switch, the last recorded run's counts and the names of the folders it covers. A
   * settings file that could not be read is said (and nothing syncs) until the switch is set again.
   */
  async journalSyncStatus(): Promise<Result<JournalSyncStatus, string>> {
    return settle(invoke("journal_sync_status"));
  },
  /**
   * Turns background journal sync on or off; nothing is scanned or sent by the switch itself.
   */
  async journalSyncSetEnabled(enabled: boolean): Promise<Result<JournalSyncStatus, string>> {
    return settle(invoke("journal_sync_set_enabled", { enabled }));
  },
  /**
   * Runs the journal sync for every personal brain now when the switch is on, and answers the status.
   */
  async journalSyncSyncNow(): Promise<Result<JournalSyncStatus, string>> {
    return settle(invoke("journal_sync_sync_now"));
  },
  async notesFolderStatus(scopeId: string): Promise<Result<NotesFolderStatus, string>> {
    return settle(invoke("notes_folder_status", { scopeId }));
  },
  async notesFolderPreview(scopeId: string, grantId: string): Promise<Result<NotesFolderPreview, string>> {
    return settle(invoke("notes_folder_preview", { scopeId, grantId }));
  },
  async notesFolderEnable(scopeId: string, grantId: string): Promise<Result<NotesFolderStatus, string>> {
    return settle(invoke("notes_folder_enable", { scopeId, grantId }));
  },
  /**
   * Stops the notes folder, overtaking a running sync; with removeSent every note it sent is deleted.
   */
  async notesFolderDisable(scopeId: string, removeSent: boolean): Promise<Result<NotesFolderStatus, string>> {
    return settle(invoke("notes_folder_disable", { scopeId, removeSent }));
  },
  async notesFolderSyncNow(scopeId: string): Promise<Result<NotesFolderStatus, string>> {
    return settle(invoke("notes_folder_sync_now", { scopeId }));
  },
  /**
   * What happened since the last journal entry, for the journal canvas: the window, the floor arc, the
   * member's commits in the given repositories (read on this device) and the sources not connected yet.
   */
  async personalContextPreroll(scopeId: string, lastEntryDate: string | null, repoRoots: string[]): Promise<Result<ContextPreroll, string>> {
    return settle(invoke("personal_context_preroll", { scopeId, lastEntryDate, repoRoots }));
  },
  /**
   * Whether the journal may show its microphone: recognition runs on this device only, with the packaged
   * English model.
   */
  async voiceAvailability(): Promise<VoiceAvailability> {
    return (await invoke("voice_availability")) as VoiceAvailability;
  },
  /**
   * The verdict after any permission prompt; no system permission gates dictation here.
   */
  async voiceRequestPermissions(): Promise<VoiceAvailability> {
    return (await invoke("voice_request_permissions")) as VoiceAvailability;
  },
  /**
   * Starts one recording from the default microphone; a recording already running is ended and dropped.
   */
  async voiceTranscribeStart(): Promise<Result<null, string>> {
    return settle(invoke("voice_transcribe_start"));
  },
  /**
   * Ends the recording and answers what was heard, waiting at most 10 seconds for the final words.
   */
  async voiceTranscribeStop(): Promise<Result<VoiceTranscript, string>> {
    return settle(invoke("voice_transcribe_stop"));
  },
  /**
   * Adds one to-do (1 to 2,000 characters once trimmed, an optional priority from 0 to 1); the runtime
   * seals it and ranks it among the member's personal priorities.
   */
  async personalTodoAdd(scopeId: string, text: string, priority: number | null): Promise<Result<TodoAddResult, string>> {
    return settle(invoke("personal_todo_add", { scopeId, text, priority }));
  },
  /**
   * Removes one hand-added to-do by its bare id; an id the runtime does not know is no error.
   */
  async personalTodoClear(scopeId: string, todoId: string): Promise<Result<null, string>> {
    return settle(invoke("personal_todo_clear", { scopeId, todoId }));
  },
  /**
   * Lists the hand-added to-dos of the viewed personal brain, newest first, as the runtime keeps them.
   */
  async personalTodosFetch(scopeId: string): Promise<Result<PersonalTodosResponse, string>> {
    return settle(invoke("personal_todos_fetch", { scopeId }));
  },
  /**
   * Stores one close-out memory (a fact, a decision or an outcome) of the viewed personal scope in the
   * sealed store on this device. Idempotent on the scope and the trimmed key; no network, and a locked
   * workspace writes nothing.
   */
  async personalMemoryWrite(scopeId: string, recordType: PersonalMemoryRecordType, idempotencyKey: string, content: JsonValue, body: string): Promise<Result<PersonalMemoryWriteResult, string>> {
    return settle(invoke("personal_memory_write", { scopeId, recordType, idempotencyKey, content, body }));
  },
  /**
   * Seals and stores the current thread list of a private workspace, replacing the previous one.
   */
  async personalThreadSnapshotWrite(scopeId: string, threadsJson: JsonValue): Promise<Result<PersonalThreadSnapshotWriteResult, string>> {
    return settle(invoke("personal_thread_snapshot_write", { scopeId, threadsJson }));
  },
  /**
   * Reads back the sealed thread list of a private workspace; null when it never saved one. A locked
   * workspace is refused, never answered as empty.
   */
  async personalThreadSnapshotRead(scopeId: string): Promise<Result<PersonalThreadSnapshotReadResult, string>> {
    return settle(invoke("personal_thread_snapshot_read", { scopeId }));
  },
  /**
   * A draft in the member's own voice from their writing corpus, written on their own subscriptions;
   * `provider` "none" with the runtime's `reason` when there is nothing to draft from.
   */
  async writingDraftOnMax(scopeId: string, brief: string, series: string | null, language: string | null, scopeType: string): Promise<Result<WritingMaxDraft, string>> {
    return settle(invoke("writing_draft_on_max", { scopeId, brief, series, language, scopeType }));
  },
  /**
   * Coaching over the member's sealed health readings on their own subscriptions, every untrusted unit
   * scanned and attested first and the text checked by the runtime's safety gate; `provider` "none"
   * with the runtime's `reason` when there is nothing to coach on.
   */
  async healthCoachOnMax(scopeId: string, focus: string | null, scopeType: string): Promise<Result<HealthMaxCoaching, string>> {
    return settle(invoke("health_coach_on_max", { scopeId, focus, scopeType }));
  },
  /**
   * The guards the runtime applies to the bearer's tenant, in run order. Read-only.
   */
  async engineeringGuardChain(tenantId: string): Promise<Result<EngineeringGuardChain, string>> {
    return settle(invoke("engineering_guard_chain", { tenantId }));
  },
  /**
   * The tenant's committed build roadmap in committed order, with its honesty states passed through:
   * never connected, nothing open, degraded with its last good items, truncated. Read-only.
   */
  async engineeringRoadmap(tenantId: string): Promise<Result<EngineeringRoadmap, string>> {
    return settle(invoke("engineering_roadmap", { tenantId }));
  },
  /**
   * The active company's CRM snapshot for the sales canvas; `crmTenant` is the exact runtime tenant id of
   * the active company scope. Runs off the interface's thread.
   */
  async crmSnapshot(crmTenant: string): Promise<Result<CrmSnapshot, string>> {
    return settle(invoke("crm_snapshot", { crmTenant }));
  },
  /**
   * Whether the seller's Gmail can be read through their own Claude on this computer: one state, each with
   * its own fix on the desk. Starts the member's claude program and ends it before answering.
   */
  async crmEmailConnection(crmTenant: string, accountId: string | null): Promise<Result<EmailConnection, string>> {
    return settle(invoke("crm_email_connection", { crmTenant, accountId }));
  },
  /**
   * The coaching notes the seller's chat kept on the workspace's deals, newest first.
   */
  async crmCoachingNotes(crmTenant: string): Promise<Result<CoachingNote[], string>> {
    return settle(invoke("crm_coaching_notes", { crmTenant }));
  },
  async callEventTargets(tenantId: string, cursor: string | null): Promise<Result<CallEventTargets, string>> {
    return settle(invoke("call_event_targets", { tenantId, cursor }));
  },
  async callAssociationClients(tenantId: string): Promise<Result<CrmSnapshot, string>> {
    return settle(invoke("call_association_clients", { tenantId }));
  },
  async clientEventRefsPut(tenantId: string, kind: CallClientKind, id: string, expectedRecordHash: string, refs: NorvEventRef[]): Promise<Result<ClientEventRefsResult, string>> {
    return settle(invoke("client_event_refs_put", { tenantId, kind, id, expectedRecordHash, refs }));
  },
  async callAssociationRulePut(tenantId: string, source: string, accountId: string, ruleId: string, body: CallRuleWrite): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("call_association_rule_put", { tenantId, source, accountId, ruleId, body }));
  },
  async callAssociationRuleDelete(tenantId: string, source: string, accountId: string, ruleId: string, expectedConsentRevision: number): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("call_association_rule_delete", { tenantId, source, accountId, ruleId, expectedConsentRevision }));
  },
  async callDiscoveryList(tenantId: string, cursor: string | null): Promise<Result<CallDiscoveryPage, string>> {
    return settle(invoke("call_discovery_list", { tenantId, cursor }));
  },
  async callProcessingStatus(tenantId: string, callId: string, sourceRevision: string): Promise<Result<CallProcessingStatus, string>> {
    return settle(invoke("call_processing_status", { tenantId, callId, sourceRevision }));
  },
  async callProcessingResolve(tenantId: string, callId: string, body: CallResolutionBody): Promise<Result<CallProcessingStatus, string>> {
    return settle(invoke("call_processing_resolve", { tenantId, callId, body }));
  },
  /**
   * One page of a selected company's or person's activity with the credential of this exact workspace;
   * `generation` is the one earlier pages carried, or null for a first read.
   */
  async crmHistory(crmTenant: string, kind: string, id: string, offset: number, generation: string | null): Promise<Result<CrmHistoryPage, string>> {
    return settle(invoke("crm_history", { crmTenant, kind, id, offset, generation }));
  },
  /**
   * Turn on the sales pack for the workspace on screen. Only a workspace admin may; the runtime refuses
   * anyone else with a closed code the desk reads.
   */
  async crmActivateSales(crmTenant: string): Promise<Result<null, string>> {
    return settle(invoke("crm_activate_sales", { crmTenant }));
  },
  /**
   * Save a new company or person: one typed record under the id the form minted, sent again
   * as the idempotency key on every attempt, so a retry replays the record and cannot add a
   * second one.
   */
  async crmClientCreate(tenantId: string, kind: CallClientKind, id: string, fields: { [key: string]: string }, body: string | null): Promise<Result<CrmClientCreated, string>> {
    return settle(invoke("crm_client_create", { tenantId, kind, id, fields, body }));
  },
  /**
   * Change the fields the member touched on a company or person, against the record hash the
   * card was opened with. A field sent as null is cleared.
   */
  async crmClientUpdate(tenantId: string, kind: CallClientKind, id: string, expectedRecordHash: string, set: { [key: string]: string | null }): Promise<Result<CrmClientUpdated, string>> {
    return settle(invoke("crm_client_update", { tenantId, kind, id, expectedRecordHash, set }));
  },
  /**
   * Record the member's stated interaction or reschedule under the same stable ID on retry.
   */
  async crmClientTouch(tenantId: string, kind: CallClientKind, id: string, request: CrmClientTouchRequest): Promise<Result<CrmClientTouchReceipt, string>> {
    return settle(invoke("crm_client_touch", { tenantId, kind, id, request }));
  },
  /**
   * Save a new deal under a company the same way: one typed record under the id the form minted,
   * sent again as the idempotency key, so a retry replays the deal and cannot add a second one.
   */
  async crmDealCreate(tenantId: string, id: string, fields: { [key: string]: string }): Promise<Result<CrmClientCreated, string>> {
    return settle(invoke("crm_deal_create", { tenantId, id, fields }));
  },
  /**
   * Change the fields the member touched on a deal, against the record hash the card was read
   * with. A field sent as null is cleared.
   */
  async crmDealUpdate(tenantId: string, id: string, expectedRecordHash: string, set: { [key: string]: string | null }): Promise<Result<CrmClientUpdated, string>> {
    return settle(invoke("crm_deal_update", { tenantId, id, expectedRecordHash, set }));
  },
  /**
   * Every saved sales panel of the workspace on screen, newest first, read with the member's own authority.
   */
  async crmPanels(tenantId: string): Promise<Result<CrmPanels, string>> {
    return settle(invoke("crm_panels", { tenantId }));
  },
  /**
   * Save the member's own panel, whole, under the id the desk minted for this answer; a retry sends the same
   * id as the idempotency key, so it replays the save and never adds a second.
   */
  async crmPanelSave(tenantId: string, saveId: string, admired: string[], savedAt: string): Promise<Result<null, string>> {
    return settle(invoke("crm_panel_save", { tenantId, saveId, admired, savedAt }));
  },
  /**
   * Change what the member touched on one activity entry, or delete it or put it back, against the hash the
   * entry was read with. A member may change the entries they wrote and an admin any; the runtime says so
   * with "client_denied" and "client_changed".
   */
  async crmTouchUpdate(tenantId: string, id: string, expectedRecordHash: string, set: { [key: string]: string | null }): Promise<Result<CrmClientUpdated, string>> {
    return settle(invoke("crm_touch_update", { tenantId, id, expectedRecordHash, set }));
  },
  /**
   * Save the team's statuses and close reasons from Quorvel's statuses screen. A renamed status takes its deals with it.
   */
  async crmPipelinePut(tenantId: string, setup: CrmPipelineSetup): Promise<Result<CrmPipelineSaved, string>> {
    return settle(invoke("crm_pipeline_put", { tenantId, setup }));
  },
  /**
   * The company-layer index size of a workspace; no counts for an isolated personal scope.
   */
  async adminRetrievalStats(tenantId: string): Promise<Result<AdminRetrievalStats, string>> {
    return settle(invoke("admin_retrieval_stats", { tenantId }));
  },
  /**
   * Scored alias-merge candidates of one entity type, in the runtime's order.
   */
  async adminEntitiesSuggestMerges(tenantId: string, entityType: string, minConfidence: number): Promise<Result<EntityMergeSuggestions, string>> {
    return settle(invoke("admin_entities_suggest_merges", { tenantId, entityType, minConfidence }));
  },
  /**
   * Folds `merged_id` into `survivor_id`; repeating the same merge answers `already_merged`.
   */
  async adminEntitiesMerge(tenantId: string, survivorId: string, mergedId: string): Promise<Result<EntityMergeResult, string>> {
    return settle(invoke("admin_entities_merge", { tenantId, survivorId, mergedId }));
  },
  /**
   * Carves the given mentions off an over-merged entity of the company brain into a new entity.
   */
  async adminEntitiesSplit(tenantId: string, fromEntityId: string, newSurface: string, mentionIds: string[], entityType: string): Promise<Result<EntitySplitResult, string>> {
    return settle(invoke("admin_entities_split", { tenantId, fromEntityId, newSurface, mentionIds, entityType }));
  },
  /**
   * The most recent rows of the runtime's audit trail of `tenant_id` (when, what operation, on which
   * path, with which outcome), read with that workspace's own bearer; `limit` is clamped to 1 to
   * 10000. Newest last; the interface merges several workspaces itself.
   */
  async auditLogRecent(tenantId: string, limit: number): Promise<Result<AuditLogRecent, string>> {
    return settle(invoke("audit_log_recent", { tenantId, limit }));
  },
  /**
   * The member-visible knowledge size of `tenant_id`, read with that workspace's own bearer from
   * the runtime's member-level route, so a member gets real numbers where the administrator
   * statistics are refused.
   */
  async tenantFactSummary(tenantId: string): Promise<Result<TenantFactSummary, string>> {
    return settle(invoke("tenant_fact_summary", { tenantId }));
  },
  /**
   * The batched Master summary of one scope, authorised by that scope's own bearer; `activity_limit`
   * is clamped to 1 to 200. One call replaces the statistics, knowledge-count and recent-activity
   * reads the Master view would otherwise make per scope.
   */
  async scopeSummary(tenantId: string, activityLimit: number): Promise<Result<ScopeSummary, string>> {
    return settle(invoke("scope_summary", { tenantId, activityLimit }));
  },
  /**
   * The proactive sweep before the Master view fans out: every known scope, one after another,
   * each single-flighted; fresh bearers cost only a local decode of their expiry. One result per scope.
   */
  async scopesEnsureFresh(): Promise<Result<ScopeRefreshResult[], string>> {
    return settle(invoke("scopes_ensure_fresh"));
  },
  /**
   * Refreshes one scope's bearer when it is at or near expiry: a scope with a sign-in session is
   * re-minted, so a bearer that expired mid-session heals without the member; a scope without one
   * answers `no_session` and the reconnect prompt still shows.
   */
  async scopeEnsureFresh(tenantId: string): Promise<Result<ScopeRefreshResult, string>> {
    return settle(invoke("scope_ensure_fresh", { tenantId }));
  },
  /**
   * The saved Master board layout of `scope_id`, authorised by that scope's own bearer; null when none is
   * saved, and the interface keeps its default board.
   */
  async masterLayoutGet(scopeId: string): Promise<Result<LayoutInstance[] | null, string>> {
    return settle(invoke("master_layout_get", { scopeId }));
  },
  /**
   * Stores the Master board layout of `scope_id`, authorised by that scope's own bearer; replaces it whole.
   */
  async masterLayoutPut(scopeId: string, layout: LayoutInstance[]): Promise<Result<null, string>> {
    return settle(invoke("master_layout_put", { scopeId, layout }));
  },
  /**
   * Sets the live stream subscriptions of the Master view to exactly `tenant_ids`: the interface calls
   * it with the tenants of the visible scopes, and with an empty list when the Master view closes or
   * the member signs out. Idempotent: the same set twice changes nothing.
   */
  async masterStreamSet(tenantIds: string[]): Promise<Result<null, string>> {
    return settle(invoke("master_stream_set", { tenantIds }));
  },
  /**
   * A read-only snapshot of the stream registry the application manages: the live-stream count, the
   * fan-out cap, the most recent activity time and one row per tenant (connection state, last event,
   * event count). It reads only that registry.
   */
  async masterStreamStatus(): Promise<Result<MasterStreamStatus, string>> {
    return settle(invoke("master_stream_status"));
  },
  /**
   * Exports the whole local audit log as the bytes of a document in `format`: "json" (an array of
   * rows) or "csv" (one line per row, without payloads). Rows of an action type this version does
   * not know are left out. Reads the whole table, so it runs off the interface's thread.
   */
  async auditExport(format: string): Promise<Result<number[], string>> {
    return settle(invoke("audit_export", { format }));
  },
  /**
   * Recomputes the rolling hash of every row of the local audit log, from its first row to its
   * newest: true when the chain is intact, false when a row was changed, removed or moved.
   */
  async auditVerifyChain(): Promise<Result<boolean, string>> {
    return settle(invoke("audit_verify_chain"));
  },
  /**
   * Reads the audit posture of `tenant_id` for read requests on the runtime, with that workspace's
   * own bearer. No administrator role is needed.
   */
  async auditConfigGet(tenantId: string): Promise<Result<AuditPosture, string>> {
    return settle(invoke("audit_config_get", { tenantId }));
  },
  /**
   * Sets read-request auditing of `tenant_id`: true or false overrides, null returns the workspace to
   * its tier's default (the key is always sent). Only an administrator may; answers the posture as
   * re-read. The workspace is always named, never inferred.
   */
  async auditConfigSet(tenantId: string, auditGetRequests: boolean | null): Promise<Result<AuditPosture, string>> {
    return settle(invoke("audit_config_set", { tenantId, auditGetRequests }));
  },
  /**
   * Pauses read-request auditing of `tenant_id` for `duration_seconds` (one minute to seven days) with
   * the recorded `reason` (required, at most 500 characters). Only an administrator may; answers the
   * posture as re-read.
   */
  async auditPause(tenantId: string, durationSeconds: number, reason: string): Promise<Result<AuditPosture, string>> {
    return settle(invoke("audit_pause", { tenantId, durationSeconds, reason }));
  },
  /**
   * Resumes read-request auditing of `tenant_id` at once and answers the posture as re-read. Only an
   * administrator may; without a pause in force the runtime refuses with a conflict
   * (audit_not_paused), which reaches the interface as the error.
   */
  async auditResume(tenantId: string): Promise<Result<AuditPosture, string>> {
    return settle(invoke("audit_resume", { tenantId }));
  },
  /**
   * Loads the persisted router configuration; null (a success) when none exists yet, which the
   * interface takes as its signal to show onboarding.
   */
  async routerConfigGet(): Promise<Result<RouterConfig | null, string>> {
    return settle(invoke("router_config_get"));
  },
  /**
   * Persists the router configuration (its `updated_utc` is replaced by the time of the write).
   * The file is replaced atomically, so an interrupted write never leaves a half-written file.
   */
  async routerConfigSet(config: RouterConfig): Promise<Result<null, string>> {
    return settle(invoke("router_config_set", { config }));
  },
  /**
   * Routes one text call: the category's primary route, then its fallback (none when the request
   * pins a provider). Keys in `api_keys` serve this call only and are never stored. Linked
   * machine subscriptions serve only while the person signed in when the call started still is.
   */
  async routerInvoke(req: RouterInvokeRequest): Promise<Result<RouterInvokeResponse, string>> {
    return settle(invoke("router_invoke", { req }));
  },
  /**
   * Runs one cycle of the member's local call processor for the active workspace and says what
   * it ended on. The interface polls it; `ownerId` names the window that drives the processor.
   */
  async localCallCycle(tenantId: string, ownerId: string): Promise<Result<CallCycleView, string>> {
    return settle(invoke("local_call_cycle", { tenantId, ownerId }));
  },
  /**
   * Retires the processor of `ownerId`: with `drain` it finishes what it holds first.
   */
  async localCallClose(ownerId: string, drain: boolean): Promise<Result<null, string>> {
    return settle(invoke("local_call_close", { ownerId, drain }));
  },
  /**
   * Clears the router's cache of resolved bring-your-own keys. The providers panel of Settings calls it
   * after adding or removing a key or setting a default, so the change applies at once instead of after
   * up to one cache lifetime.
   */
  async byokInvalidateResolverCache(): Promise<null> {
    await invoke("byok_invalidate_resolver_cache");
    return null;
  },
  /**
   * Switches usage telemetry on and uploads a first window at once, so the usage dashboard fills
   * quickly; answers the status.
   */
  async telemetryEnable(): Promise<Result<TelemetryStatus, string>> {
    return settle(invoke("telemetry_enable"));
  },
  /**
   * Switches usage telemetry off and answers the status; nothing already recorded is lost.
   */
  async telemetryDisable(): Promise<Result<TelemetryStatus, string>> {
    return settle(invoke("telemetry_disable"));
  },
  /**
   * The usage-telemetry status: on or off, the last sync, the model-call rows not yet uploaded and
   * the last failure. Counting reads the audit log, so it runs on a blocking worker. A state file
   * that could not be read at start-up is said (and telemetry stays off) until enable or disable.
   */
  async telemetryStatus(): Promise<Result<TelemetryStatus, string>> {
    return settle(invoke("telemetry_status"));
  },
  /**
   * Uploads one window of model-call usage now, whether or not telemetry is on, and answers the
   * status. The upload is real network work, so it runs on a blocking worker.
   */
  async telemetrySyncNow(): Promise<Result<TelemetryStatus, string>> {
    return settle(invoke("telemetry_sync_now"));
  },
  /**
   * Runs one agent request to its end: the folder is authorised first and the run works under the
   * policy that allows; its steps stream as "agent://step" events. Fails only before an engine
   * starts; how the run ended is in the result.
   */
  async agentRun(req: AgentRunRequest): Promise<Result<AgentRunResult, string>> {
    return settle(invoke("agent_run", { req }));
  },
  /**
   * Reports the operating-rules block that a run in `mode` would carry, as described for
   * `OperatingRulesView`; with `off` the run carries nothing and `block` is null.
   */
  async agentOperatingRules(mode: OperatingRulesMode): Promise<Result<OperatingRulesView, string>> {
    return settle(invoke("agent_operating_rules", { mode }));
  },
  /**
   * Requests cancellation of an in-flight run. True when the run was found and flagged; false when
   * it had already finished or never existed.
   */
  async agentCancel(runId: string): Promise<Result<boolean, string>> {
    return settle(invoke("agent_cancel", { runId }));
  },
  /**
   * Says something to a run that is already working; its next turn reads it. False when the
   * message is blank or no such run is live.
   */
  async agentSteer(runId: string, message: string): Promise<Result<boolean, string>> {
    return settle(invoke("agent_steer", { runId, message }));
  },
  /**
   * Answers the consent question a run is suspended on. The run applies the answer only while it
   * still waits on that very request; false when the answer did not land (the run is not live, or
   * the question already closed or was answered), and then nothing was approved.
   */
  async agentConsentAnswer(runId: string, requestId: string, answer: ConsentAnswer): Promise<Result<boolean, string>> {
    return settle(invoke("agent_consent_answer", { runId, requestId, answer }));
  },
  /**
   * Puts one file back the way it was before a run touched it, from the record of that run's
   * changes: only inside the run's own folder, never through a link, only when the file still holds
   * what the run left, and only after the undo's audit row is written. A file the run created is
   * removed; one already gone is nothing to do.
   */
  async agentRevertFile(runId: string, path: string): Promise<Result<null, string>> {
    return settle(invoke("agent_revert_file", { runId, path }));
  },
  /**
   * Whether agent runs may use the member's own Claude Code and Codex; false until the member turns
   * it on, and for a missing or malformed setting. A setting that could not be read (a FIFO, a folder,
   * a device or a link to what is not the member's in its place) is said, not answered as off; the next
   * set moves it aside first.
   */
  async claudeCodeEngineGet(): Promise<Result<boolean, string>> {
    return settle(invoke("claude_code_engine_get"));
  },
  /**
   * Turns the member's own Claude Code and Codex on or off as agent-run engines. The setting is
   * replaced whole (never torn) and takes effect for the next run.
   */
  async claudeCodeEngineSet(enabled: boolean): Promise<Result<null, string>> {
    return settle(invoke("claude_code_engine_set", { enabled }));
  },
  /**
   * Whether a personal child has been provisioned for the tenant and the signed-in member (GET
   * /tenants/{tenant_id}/personal/status).
   */
  async tenantPersonalStatus(tenantId: string): Promise<Result<PersonalStatusResponse, string>> {
    return settle(invoke("tenant_personal_status", { tenantId }));
  },
  /**
   * Provisions, or reactivates, the personal child tenant (POST /tenants/{tenant_id}/personal/enable):
   * the moment the runtime derives the per-user key from the credential. Then caches the credential in
   * the keyring and mints and stores the child's bearer. Once the runtime has provisioned nothing fails
   * the call: a local miss is reported as `bearer_minted` false with `bearer_mint_error`.
   */
  async tenantPersonalEnable(tenantId: string, personalCredential: string): Promise<Result<PersonalEnableResponse, string>> {
    return settle(invoke("tenant_personal_enable", { tenantId, personalCredential }));
  },
  /**
   * Suspends the personal child tenant (POST /tenants/{tenant_id}/personal/disable) with the credential
   * it was provisioned with; a bearer alone cannot. On success the cached credential is removed from
   * the keyring (best effort) so that a later enable asks again.
   */
  async tenantPersonalDisable(tenantId: string, personalCredential: string): Promise<Result<null, string>> {
    return settle(invoke("tenant_personal_disable", { tenantId, personalCredential }));
  },
  /**
   * The one-click disable: `tenant_personal_disable` with the credential read from the keyring, which
   * never crosses the boundary. Without a cached credential it fails with "no cached personal
   * credential" and sends nothing, and the interface asks for the credential instead.
   */
  async tenantPersonalDisableWithCached(tenantId: string): Promise<Result<null, string>> {
    return settle(invoke("tenant_personal_disable_with_cached", { tenantId }));
  },
  /**
   * Whether the keyring holds the tenant's cached sealing credential, and if not, why not. A probe
   * that could not run answers `absent`, never `unreadable`.
   */
  async tenantPersonalCredentialProbe(tenantId: string): Promise<Result<PersonalCredentialProbe, string>> {
    return settle(invoke("tenant_personal_credential_probe", { tenantId }));
  },
  /**
   * Checks a re-entered passphrase against the keyring-cached personal credential, for the re-lock
   * prompt, in constant time. Neither a re-key nor an eviction: the cached credential stays in place.
   * Fails closed: an empty candidate, an unreadable keyring or no cached credential answer false.
   */
  async tenantPersonalVerifyCredential(tenantId: string, candidate: string): Promise<Result<boolean, string>> {
    return settle(invoke("tenant_personal_verify_credential", { tenantId, candidate }));
  },
  /**
   * Mints one additional workspace, named by the caller, for the caller's own identity (POST
   * /tenants/{tenant_id}/workspaces). `tenant_id` is the caller's existing tenant whose bearer authorises
   * the call; the new tenant is an independent sibling. The runtime's reply carries a bearer for the new
   * tenant, which is stored with its index row at once and never returned; a storage failure after a
   * real creation is the command's error. `idempotency_key` is sent as "Idempotency-Key": a retry with
   * the same key and body replays the first answer, the same key with another body is refused.
   */
  async tenantWorkspaceMint(tenantId: string, name: string, purpose: string | null, logoDataUrl: string | null, darkLogoDataUrl: string | null, idempotencyKey: string): Promise<Result<WorkspaceMintResponse, string>> {
    return settle(invoke("tenant_workspace_mint", { tenantId, name, purpose, logoDataUrl, darkLogoDataUrl, idempotencyKey }));
  },
  /**
   * Sets up, or rotates, user-held recovery for a personal workspace (POST
   * /tenants/{tenant_id}/personal/recovery/setup). The owner re-supplies the credential, which the runtime
   * checks before it generates a one-time recovery code and seals the credential under it. The code and
   * its disclosure come back once and can never be fetched again; the credential never crosses an answer.
   */
  async personalRecoverySetup(tenantId: string, personalCredential: string): Promise<Result<PersonalRecoverySetupResponse, string>> {
    return settle(invoke("personal_recovery_setup", { tenantId, personalCredential }));
  },
  /**
   * The owner's attestation that the one-time recovery code is stored (POST
   * /tenants/{tenant_id}/personal/confirm-key-backup, no body). The runtime blocks the first personal
   * ingest until it is confirmed. Bearer only: it touches no key material, so it sends no personal
   * credential. Confirming again changes nothing.
   */
  async personalConfirmKeyBackup(tenantId: string): Promise<Result<PersonalKeyBackupResponse, string>> {
    return settle(invoke("personal_confirm_key_backup", { tenantId }));
  },
  /**
   * Enrols passkey recovery for the sealed private workspace: creates a passkey with the PRF extension,
   * wraps the cached credential under its PRF secret on the device, self-tests the round trip with a
   * fresh assertion, and only then stores the opaque envelope (POST
   * /tenants/{tenant_id}/personal/recovery/passkey). Fails closed when the workspace is not unlocked.
   */
  async personalPasskeyRecoverySetup(tenantId: string): Promise<Result<PasskeyRecoverySetupResponse, string>> {
    return settle(invoke("personal_passkey_recovery_setup", { tenantId }));
  },
  /**
   * Recovers the per-user credential on a device already signed in to the workspace: fetches the opaque
   * envelope (GET /tenants/{tenant_id}/personal/recovery/passkey), asserts the passkey to derive the PRF
   * secret again, unwraps the credential on the device and keeps it in the keyring. It replaces a
   * different cached credential only once the runtime confirms the recovered one. The runtime never
   * decrypts anything and the credential never crosses the boundary.
   */
  async personalPasskeyRecoveryRecover(tenantId: string): Promise<Result<PasskeyRecoverResponse, string>> {
    return settle(invoke("personal_passkey_recovery_recover", { tenantId }));
  },
  /**
   * Whether this build can run the on-device passkey ceremony with the PRF extension at all. Fixed for
   * the process, with no runtime call and no side effect; false on a desktop without platform passkeys.
   * The re-lock dialog offers passkey recovery only when this is true and the tenant has an enrolled
   * envelope, because a recovery button that can only fail is a trap.
   */
  async personalPasskeyRecoveryAvailable(): Promise<boolean> {
    return (await invoke("personal_passkey_recovery_available")) as boolean;
  },
  /**
   * Shows the biometric sheet to unlock the sealed personal workspace and answers true only when the
   * device owner authenticated: a local presence gate with no key and no identity-provider call. Any
   * failure, cancel or missing facility answers false, and the workspace stays locked.
   */
  async unlockBiometric(): Promise<boolean> {
    return (await invoke("unlock_biometric")) as boolean;
  },
  /**
   * Whether this build and this device can offer the local biometric unlock now (hardware present,
   * enrolled, not locked out). False on a desktop without a biometric facility; the passphrase is
   * always offered.
   */
  async biometricUnlockAvailable(): Promise<boolean> {
    return (await invoke("biometric_unlock_available")) as boolean;
  },
  /**
   * GET "/model-presets": the tenant's full preset list; the four built-in presets always come first.
   */
  async modelPresetsList(): Promise<Result<PresetList, string>> {
    return settle(invoke("model_presets_list"));
  },
  /**
   * GET "/model-presets/{preset_id}".
   */
  async modelPresetsGet(presetId: string): Promise<Result<ModelPreset, string>> {
    return settle(invoke("model_presets_get", { presetId }));
  },
  /**
   * POST "/model-presets": creates a custom preset and answers it as stored.
   */
  async modelPresetsCreate(payload: ModelPresetCreateInput): Promise<Result<ModelPreset, string>> {
    return settle(invoke("model_presets_create", { payload }));
  },
  /**
   * PATCH "/model-presets/{preset_id}": changes the fields the payload carries and answers the preset
   * as stored.
   */
  async modelPresetsUpdate(presetId: string, payload: ModelPresetUpdateInput): Promise<Result<ModelPreset, string>> {
    return settle(invoke("model_presets_update", { presetId, payload }));
  },
  /**
   * DELETE "/model-presets/{preset_id}".
   */
  async modelPresetsDelete(presetId: string): Promise<Result<null, string>> {
    return settle(invoke("model_presets_delete", { presetId }));
  },
  /**
   * POST "/model-presets/{preset_id}/resolve": renders the preset's dynamic variables at invocation
   * time, with `context` when given. The bound tool ids of the answer are the security contract: the
   * interface never offers a switch to disable any tool listed in `bound_tool_ids`.
   */
  async modelPresetsResolve(presetId: string, context: ResolveContext | null): Promise<Result<ResolvedPreset, string>> {
    return settle(invoke("model_presets_resolve", { presetId, context }));
  },
  /**
   * GET "/byok" for the workspace `tenant_id`.
   */
  async byokList(tenantId: string): Promise<Result<StatusResponse, string>> {
    return settle(invoke("byok_list", { tenantId }));
  },
  /**
   * GET "/byok/principal/accounts": the keys the member holds as a principal, across workspaces.
   */
  async byokPrincipalAccountsList(tenantId: string): Promise<Result<PrincipalAccountsResponse, string>> {
    return settle(invoke("byok_principal_accounts_list", { tenantId }));
  },
  /**
   * PATCH "/byok/principal/accounts/{provider}/{account_id}/grants" with a body of `workspace_ids` and
   * `expected_revision`: replaces the set of workspaces the member's key account is granted to, sending
   * along the revision the caller last read, and answers the account as it now stands. A stale
   * revision is refused by the runtime and nothing changes.
   */
  async byokPrincipalAccountGrantsReplace(tenantId: string, provider: string, accountId: string, workspaceIds: string[], expectedRevision: number): Promise<Result<PrincipalAccountSummary, string>> {
    return settle(invoke("byok_principal_account_grants_replace", { tenantId, provider, accountId, workspaceIds, expectedRevision }));
  },
  /**
   * POST "/byok/{provider}/accounts" with a body of `label` and `api_key`, the provider taken from the
   * payload into the path. The plaintext key crosses the command boundary exactly once, in this call;
   * the answer carries only the masked form, and the interface clears the key from its own state as
   * soon as the call succeeds.
   */
  async byokAddAccount(tenantId: string, payload: AddAccountInput): Promise<Result<AddAccountResponse, string>> {
    return settle(invoke("byok_add_account", { tenantId, payload }));
  },
  /**
   * DELETE "/byok/{provider}/accounts/{account_id}".
   */
  async byokDeleteAccount(tenantId: string, provider: string, accountId: string): Promise<Result<null, string>> {
    return settle(invoke("byok_delete_account", { tenantId, provider, accountId }));
  },
  /**
   * PATCH "/byok/{provider}/accounts/{account_id}/default": makes the account the provider's default.
   */
  async byokSetDefault(tenantId: string, provider: string, accountId: string): Promise<Result<null, string>> {
    return settle(invoke("byok_set_default", { tenantId, provider, accountId }));
  },
  /**
   * Read-only: the residency posture and each provider's classification, taken from the router's
   * governance, so the interface cannot drift from what the router enforces.
   */
  async inferencePoolGovernance(tenantId: string): Promise<Result<InferencePoolGovernance, string>> {
    return settle(invoke("inference_pool_governance", { tenantId }));
  },
  /**
   * One authorised, automatic read of which AI programs are present, for the Connect panel: the Claude
   * gate and the ambient rows come from one presence scan, and no program is run.
   */
  async machineAccountCliSnapshot(tenantId: string): Promise<Result<MachineAccountCliSnapshot, string>> {
    return settle(invoke("machine_account_cli_snapshot", { tenantId }));
  },
  /**
   * The one probe behind the run-on picker, the accounts panel and the run gate: "signed_in",
   * "needs_sign_in" or "scope_denied", as values. Not behind the machine-subscription gate, which is
   * what it reports on; it carries no secret and names no account.
   */
  async machineSubscriptionPlaneStatus(tenantId: string): Promise<Result<MachineSubscriptionPlaneStatus, string>> {
    return settle(invoke("machine_subscription_plane_status", { tenantId }));
  },
  /**
   * Starts an organisation sign-in for the tenant named by its slug and answers the hosted authorize URL,
   * which the interface opens in the system browser, with its state; the deep-link callback completes
   * the sign-in.
   */
  async authSignInBegin(tenantSlug: string): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("auth_sign_in_begin", { tenantSlug }));
  },
  /**
   * Begins the identity-first sign-in of the single front door, for both of its actions (sign in and sign
   * up, which differ only by `screen_hint`). Unless `personal` is true, the authorize URL names the
   * organisation remembered from this machine's last sign-in. The deep-link callback then resolves every
   * workspace the verified person belongs to.
   */
  async authIdentitySignInBegin(screenHint: AuthScreenHint, personal: boolean | null): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("auth_identity_sign_in_begin", { screenHint, personal }));
  },
  /**
   * The current authenticated user of the active session; refreshes the access token when it is near
   * expiry. Fails when no session is active.
   */
  async authCurrentUser(): Promise<Result<SessionSummary, string>> {
    return settle(invoke("auth_current_user"));
  },
  /**
   * The start-up gate's probe for any usable session: true when either the organisation session or the
   * separate personal session plane has a usable session (silently refreshed, or torn down when it
   * cannot be), false when neither has.
   */
  async authAnyUsableSession(): Promise<Result<boolean, string>> {
    return settle(invoke("auth_any_usable_session"));
  },
  async authSignInState(): Promise<Result<SignInState, string>> {
    return settle(invoke("auth_sign_in_state"));
  },
  /**
   * Revokes the identity-provider session (best effort), deletes the session keyring items of every known
   * tenant and clears the active tenant. Idempotent: with no active session it succeeds.
   */
  async authSignOut(): Promise<Result<null, string>> {
    return settle(invoke("auth_sign_out"));
  },
  /**
   * The slug of the currently active tenant, or null when no sign-in has happened. Takes one lock and
   * never waits: before the boot session restore has finished it answers the value from before it.
   */
  async authActiveTenant(): Promise<Result<string | null, string>> {
    return settle(invoke("auth_active_tenant"));
  },
  /**
   * Runs the scope bridge again for the already active identity-provider session, without a new sign-in;
   * the bridge emits auth:scope-connected or auth:scope-connect-failed exactly as after a sign-in.
   */
  async scopeConnectRetry(): Promise<Result<null, string>> {
    return settle(invoke("scope_connect_retry"));
  },
  /**
   * Acknowledgement of the interface's routing of one sign-in or application event: which surface received
   * it and what it did with it. One sanitised, length-clamped row per call is appended to the local audit
   * log; a row never carries a code, a state or a token. It always succeeds.
   */
  async authRouteReport(event: string, surface: string, action: string, detail: string | null): Promise<Result<null, string>> {
    return settle(invoke("auth_route_report", { event, surface, action, detail }));
  },
  /**
   * Starts a personal sign-in. Without `passphrase` the credential is a fresh random key the member
   * never sees; with one it is the passphrase as typed (a blank one is refused). The credential waits in
   * memory for the sign-in callback and is never returned.
   */
  async personalSignInBegin(passphrase: string | null): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("personal_sign_in_begin", { passphrase }));
  },
  /**
   * Starts the ordinary sign-in of a personal account by its e-mail address. The company session only
   * supplies sponsorship, when a company member is creating an independent personal brain.
   */
  async personalAccountSignInBegin(personalEmail: string): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("personal_account_sign_in_begin", { personalEmail }));
  },
  async personalAccountSignInCancel(state: string): Promise<Result<null, string>> {
    return settle(invoke("personal_account_sign_in_cancel", { state }));
  },
  /**
   * Begins an organisation-less personal recovery. The owner's recovery code is held in process memory
   * only for the browser round trip and is never returned to the interface; only an empty code is
   * refused here, the runtime is the authority on the code. Answers the authorize URL and the state.
   */
  async personalRecoverBegin(recoveryCode: string): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("personal_recover_begin", { recoveryCode }));
  },
  /**
   * Whether this machine holds a personal brain that the sign-in door should offer to reconnect; null on
   * every machine that does not, the common case. Reads the tenants index and then the keyring.
   */
  async personalReconnectHint(): Promise<Result<PersonalReconnectHint | null, string>> {
    return settle(invoke("personal_reconnect_hint"));
  },
  /**
   * Begins a fresh, verified personal sign-in for the brain already on this machine, from the door. The
   * cached credential is read from the keyring in the back end and handed straight to the pending
   * personal sign-in; it never crosses to the interface in either direction.
   */
  async personalReconnectBegin(): Promise<Result<SignInBeginResponse, string>> {
    return settle(invoke("personal_reconnect_begin"));
  },
  /**
   * Names a personal brain this identity owns whose sealing credential this machine has never held, so
   * the shell can offer to set it up instead of silently dropping it. Reads the tenants index and the
   * keyring.
   */
  async personalProvisioningHint(): Promise<Result<PersonalProvisioningHint, string>> {
    return settle(invoke("personal_provisioning_hint"));
  },
  /**
   * Whether the personal home screen should show its one-time nudge to reconnect so that the brain stays
   * always on, for `tenant_id`. Answers only the question of the sign-in planes, from the keyring (the
   * tenant's bearer and both session planes); only a bare bool crosses to the interface.
   */
  async personalReconnectNudgeHint(tenantId: string): Promise<Result<boolean, string>> {
    return settle(invoke("personal_reconnect_nudge_hint", { tenantId }));
  },
  /**
   * Whether this build is below the runtime's minimum client version. Fails open: any error or
   * uncertainty answers that no update is required.
   */
  async clientUpdateStatus(): Promise<Result<ClientUpdateStatus, string>> {
    return settle(invoke("client_update_status"));
  },
  /**
   * Whether the running install folder can be updated in place, from a real writability probe; fails
   * open on every uncertainty.
   */
  async bundleLocationStatus(): Promise<Result<BundleLocationStatus, string>> {
    return settle(invoke("bundle_location_status"));
  },
  /**
   * Creates a Team workspace with the signed-in member as its founding admin, seats the invited people, sets the connector permissions and stores the founder's own bearer; then makes it the active tenant.
   */
  async teamAdminCompleteSetup(input: TeamAdminSetupInput, adminScopeId: string): Promise<Result<TeamAdminSetupResponse, string>> {
    return settle(invoke("team_admin_complete_setup", { input, adminScopeId }));
  },
  /**
   * The roster of the Team workspace `tenantId`, in the runtime's order, active and removed seats alike.
   */
  async teamMembersList(tenantId: string): Promise<Result<TeamMemberRow[], string>> {
    return settle(invoke("team_members_list", { tenantId }));
  },
  /**
   * Sets a seat's role and the teammates it may use (null: all of them); answers the member count.
   */
  async teamMemberUpsert(tenantId: string, userId: string, role: string, teammates: string[] | null): Promise<Result<number, string>> {
    return settle(invoke("team_member_upsert", { tenantId, userId, role, teammates }));
  },
  /**
   * Hands a seat to the runtime's departure handling; the seat stays listed with its departure status.
   */
  async teamMemberRemove(tenantId: string, userId: string): Promise<Result<null, string>> {
    return settle(invoke("team_member_remove", { tenantId, userId }));
  },
  /**
   * The teammates the caller's own seat may use in `tenantId`, or null for all of them.
   */
  async teamMyTeammates(tenantId: string): Promise<Result<string[] | null, string>> {
    return settle(invoke("team_my_teammates", { tenantId }));
  },
  /**
   * Invites an address as an admin or a member, with the teammates the seat will get (null: all of them).
   */
  async teamInvitationCreate(tenantId: string, email: string, role: string, teammates: string[] | null): Promise<Result<TeamInvitationOutcome, string>> {
    return settle(invoke("team_invitation_create", { tenantId, email, role, teammates }));
  },
  /**
   * The invitations of the Team workspace still waiting on their recipients, in the runtime's order.
   */
  async teamInvitationsList(tenantId: string): Promise<Result<TeamPendingInvitation[], string>> {
    return settle(invoke("team_invitations_list", { tenantId }));
  },
  /**
   * Sends a pending invitation's e-mail again; answers the invitation as the runtime now holds it.
   */
  async teamInvitationResend(tenantId: string, invitationId: string): Promise<Result<TeamPendingInvitation, string>> {
    return settle(invoke("team_invitation_resend", { tenantId, invitationId }));
  },
  /**
   * Cancels a pending invitation so that its link stops working.
   */
  async teamInvitationRevoke(tenantId: string, invitationId: string): Promise<Result<null, string>> {
    return settle(invoke("team_invitation_revoke", { tenantId, invitationId }));
  },
  /**
   * Answers the pending deep-link navigation without clearing it; null when there is none.
   */
  async peekPendingDeepLinkNav(): Promise<Result<PendingDeepLinkNavEntry | null, string>> {
    return settle(invoke("peek_pending_deep_link_nav"));
  },
  /**
   * Clears the pending deep-link navigation only when it is still the generation the interface
   * accepted; answers false, clearing nothing, when a newer link replaced it.
   */
  async acknowledgePendingDeepLinkNav(generation: string): Promise<Result<boolean, string>> {
    return settle(invoke("acknowledge_pending_deep_link_nav", { generation }));
  },
  /**
   * Opens `url` in the member's default browser. The address is checked first (not empty, no
   * white space or control characters, https with a host; plain http only for the identity
   * provider's page when this run points the provider at this machine); the hand-over to the
   * desktop runs on a worker.
   */
  async openExternalUrl(url: string): Promise<Result<null, string>> {
    return settle(invoke("open_external_url", { url }));
  },
  async connectorOwnCallsList(tenantId: string): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("connector_own_calls_list", { tenantId }));
  },
  async connectorOwnCallsGranola(tenantId: string, apiKey: string, label: string): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("connector_own_calls_granola", { tenantId, apiKey, label }));
  },
  async connectorOwnCallsZoom(tenantId: string, label: string): Promise<Result<ConnectorOAuthAuthorize, string>> {
    return settle(invoke("connector_own_calls_zoom", { tenantId, label }));
  },
  async connectorOwnCallsConsent(tenantId: string, source: string, accountId: string, expectedRevision: number, enabled: boolean, consentVersion: string, destinationConnectionId: string | null): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("connector_own_calls_consent", { tenantId, source, accountId, expectedRevision, enabled, consentVersion, destinationConnectionId }));
  },
  async connectorOwnCallsDisconnect(tenantId: string, source: string, accountId: string, expectedRevision: number): Promise<Result<OwnCallConnections, string>> {
    return settle(invoke("connector_own_calls_disconnect", { tenantId, source, accountId, expectedRevision }));
  },
  /**
   * GET {runtime}/admin/adapters/{tenant}/{source}/oauth/authorize (with `for_self=true` for GitHub
   * when `forSelf`): the runtime's authorization link, passed through unchanged.
   */
  async connectorOauthBegin(tenantId: string, source: string, forSelf: boolean | null): Promise<Result<ConnectorOAuthAuthorize, string>> {
    return settle(invoke("connector_oauth_begin", { tenantId, source, forSelf }));
  },
  /**
   * One Google consent for the chosen read products (gmail, calendar, drive, each at most once); with
   * a label, for an additional account.
   */
  async connectorGoogleOauthBegin(tenantId: string, sources: string[], accountLabel: string | null): Promise<Result<ConnectorOAuthAuthorize, string>> {
    return settle(invoke("connector_google_oauth_begin", { tenantId, sources, accountLabel }));
  },
  /**
   * Whether a source is OAuth-connected for the workspace, as the runtime holds it.
   */
  async connectorOauthStatus(tenantId: string, source: string): Promise<Result<ConnectorOAuthStatus, string>> {
    return settle(invoke("connector_oauth_status", { tenantId, source }));
  },
  /**
   * The consent link for one additional, labelled account of a source (not GitHub, whose extra
   * accounts are tokens).
   */
  async connectorOauthAccountBegin(tenantId: string, source: string, accountLabel: string): Promise<Result<ConnectorOAuthAuthorize, string>> {
    return settle(invoke("connector_oauth_account_begin", { tenantId, source, accountLabel }));
  },
  async connectorPersonRoutingGet(tenantId: string, source: string, accountId: string): Promise<Result<PersonRoutingState, string>> {
    return settle(invoke("connector_person_routing_get", { tenantId, source, accountId }));
  },
  async connectorPersonRoutingTargets(tenantId: string, source: string): Promise<Result<PersonRoutingTargets, string>> {
    return settle(invoke("connector_person_routing_targets", { tenantId, source }));
  },
  async connectorPersonRoutingReceipts(tenantId: string): Promise<Result<PersonRoutingReceipts, string>> {
    return settle(invoke("connector_person_routing_receipts", { tenantId }));
  },
  async connectorPersonRoutingPut(tenantId: string, source: string, accountId: string, expectedRevision: number, rules: PersonRoutingRuleDraft[]): Promise<Result<PersonRoutingState, string>> {
    return settle(invoke("connector_person_routing_put", { tenantId, source, accountId, expectedRevision, rules }));
  },
  async connectorPersonRoutingResolve(tenantId: string, source: string, reviewId: string, predicate: PersonRoutingPredicate, targetTenantId: string): Promise<Result<PersonRoutingRule, string>> {
    return settle(invoke("connector_person_routing_resolve", { tenantId, source, reviewId, predicate, targetTenantId }));
  },
  async connectorPersonRoutedSync(tenantId: string, source: string, accountId: string): Promise<Result<PersonRoutedSyncResult, string>> {
    return settle(invoke("connector_person_routed_sync", { tenantId, source, accountId }));
  },
  /**
   * Every connected account of one source; an answer for another source or with an invalid account
   * is refused whole.
   */
  async connectorAccountsList(tenantId: string, source: string): Promise<Result<ConnectorAccountsResponse, string>> {
    return settle(invoke("connector_accounts_list", { tenantId, source }));
  },
  /**
   * Changes one account's label (trimmed) and answers the account as the runtime stored it.
   */
  async connectorAccountRename(tenantId: string, source: string, accountId: string, accountLabel: string): Promise<Result<ConnectorAccountStatus, string>> {
    return settle(invoke("connector_account_rename", { tenantId, source, accountId, accountLabel }));
  },
  /**
   * Removes exactly one account and answers the runtime's receipt.
   */
  async connectorAccountDisconnect(tenantId: string, source: string, accountId: string): Promise<Result<ConnectorAccountDisconnectResult, string>> {
    return settle(invoke("connector_account_disconnect", { tenantId, source, accountId }));
  },
  /**
   * Runs a source's bootstrap sync and answers its outcome; a failed run is an answer carrying its
   * error text.
   */
  async connectorSyncTrigger(tenantId: string, source: string): Promise<Result<ConnectorSyncResult, string>> {
    return settle(invoke("connector_sync_trigger", { tenantId, source }));
  },
  /**
   * The runtime's sync state of a source, null before its first sync.
   */
  async connectorSyncState(tenantId: string, source: string): Promise<Result<ConnectorSyncState | null, string>> {
    return settle(invoke("connector_sync_state", { tenantId, source }));
  },
  /**
   * Queue a fresh full snapshot for a connected Documents source (drive, github, onedrive); answers
   * the queued run ids before the provider is walked.
   */
  async connectorDocumentSyncAuthoritative(tenantId: string, source: string): Promise<Result<ConnectorDocumentSyncEnqueue, string>> {
    return settle(invoke("connector_document_sync_authoritative", { tenantId, source }));
  },
  /**
   * Poll one authoritative Documents run (an account's run with `accountId`).
   */
  async connectorDocumentSyncAuthoritativeStatus(tenantId: string, source: string, runId: string, accountId: string | null): Promise<Result<ConnectorDocumentSyncJob, string>> {
    return settle(invoke("connector_document_sync_authoritative_status", { tenantId, source, runId, accountId }));
  },
  /**
   * Read the current per-tenant ingestion rules for `source`.
   */
  async connectorIngestionConfigGet(tenantId: string, source: string): Promise<Result<ConnectorIngestionRules, string>> {
    return settle(invoke("connector_ingestion_config_get", { tenantId, source }));
  },
  /**
   * Persist per-tenant ingestion rules for `source` (the wizard's scope step). Answers the rules the
   * runtime stored; a folder-scope refusal answers its code.
   */
  async connectorIngestionConfigSet(tenantId: string, source: string, rules: ConnectorIngestionRules): Promise<Result<ConnectorIngestionRules, string>> {
    return settle(invoke("connector_ingestion_config_set", { tenantId, source, rules }));
  },
  /**
   * The masked state of the stored GitHub document credential.
   */
  async githubDocumentCredentialStatus(tenantId: string): Promise<Result<GithubDocumentCredentialStatus, string>> {
    return settle(invoke("github_document_credential_status", { tenantId }));
  },
  /**
   * Hands a GitHub fine-grained token to the runtime and answers the masked credential state.
   */
  async githubDocumentCredentialSet(tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean): Promise<Result<GithubDocumentCredentialStatus, string>> {
    return settle(invoke("github_document_credential_set", { tenantId, accessToken, accountLabel, newAccount }));
  },
  /**
   * Hands a HubSpot private-app token to the runtime and answers the masked credential state.
   */
  async hubspotCredentialSet(tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean): Promise<Result<HubspotCredentialStatus, string>> {
    return settle(invoke("hubspot_credential_set", { tenantId, accessToken, accountLabel, newAccount }));
  },
  /**
   * Disconnects a document source (drive, github, onedrive) as a whole and answers the runtime's
   * purge receipt.
   */
  async documentSourceDisconnect(tenantId: string, source: string): Promise<Result<DocumentSourceDisconnectResult, string>> {
    return settle(invoke("document_source_disconnect", { tenantId, source }));
  },
  /**
   * Every provider's OAuth app state for one scope, masked by the runtime ("__default__" is the
   * shared app, readable by operators only).
   */
  async connectorOauthAppList(tenantId: string, scope: string): Promise<Result<ConnectorOAuthAppStatus[], string>> {
    return settle(invoke("connector_oauth_app_list", { tenantId, scope }));
  },
  /**
   * Stores a scope's OAuth app for one provider. The secret is sent once, never kept.
   */
  async connectorOauthAppSet(tenantId: string, scope: string, provider: string, clientId: string, clientSecret: string): Promise<Result<null, string>> {
    return settle(invoke("connector_oauth_app_set", { tenantId, scope, provider, clientId, clientSecret }));
  },
  /**
   * Removes a scope's OAuth app for one provider.
   */
  async connectorOauthAppDelete(tenantId: string, scope: string, provider: string): Promise<Result<null, string>> {
    return settle(invoke("connector_oauth_app_delete", { tenantId, scope, provider }));
  },
  /**
   * Per provider, whether an OAuth app is configured, from the runtime's readiness read (no bearer).
   * On failure the interface falls back to its built-in catalogue.
   */
  async connectorOauthConfigured(): Promise<Result<{ [key: string]: boolean }, string>> {
    return settle(invoke("connector_oauth_configured"));
  },
  /**
   * Which advanced connector set-up the signed-in member may manage in the workspace.
   */
  async connectAdvancedSetupCapability(tenantId: string): Promise<Result<ConnectAdvancedSetupCapability, string>> {
    return settle(invoke("connect_advanced_setup_capability", { tenantId }));
  },
  /**
   * The workspace's media-generation back ends and whether each one's key is configured.
   */
  async generationBackendsList(tenantId: string): Promise<Result<GenerationBackendStatus[], string>> {
    return settle(invoke("generation_backends_list", { tenantId }));
  },
  async connectorRequestSubmit(tenantId: string, input: ConnectorRequestInput): Promise<Result<ConnectorRequestOutcome, string>> {
    return settle(invoke("connector_request_submit", { tenantId, input }));
  },
  /**
   * Every source's webhook secret state, masked by the runtime, with its receiver URL.
   */
  async webhookSecretList(tenantId: string): Promise<Result<WebhookSecretStatus[], string>> {
    return settle(invoke("webhook_secret_list", { tenantId }));
  },
  /**
   * Stores or replaces one source's webhook secret at the runtime. The secret is sent once, never
   * kept; the interface clears its own copy once this succeeds.
   */
  async webhookSecretSet(tenantId: string, source: string, secret: string): Promise<Result<null, string>> {
    return settle(invoke("webhook_secret_set", { tenantId, source, secret }));
  },
  /**
   * Removes one source's webhook secret.
   */
  async webhookSecretDelete(tenantId: string, source: string): Promise<Result<null, string>> {
    return settle(invoke("webhook_secret_delete", { tenantId, source }));
  },
  /**
   * GET "/admin/linear-source/{tenant_id}": configuration, masked key state and cache freshness.
   */
  async linearSourceStatus(tenantId: string): Promise<Result<LinearSourceStatus, string>> {
    return settle(invoke("linear_source_status", { tenantId }));
  },
  /**
   * PUT "/admin/linear-source/{tenant_id}/config" with `enabled`, `team_keys` and `max_issues`.
   */
  async linearSourceConfigSet(tenantId: string, config: LinearSourceConfig): Promise<Result<null, string>> {
    return settle(invoke("linear_source_config_set", { tenantId, config }));
  },
  /**
   * PUT "/admin/linear-source/{tenant_id}/credential" with the trimmed key; the key crosses the
   * command boundary once, here, and no answer carries it back.
   */
  async linearSourceCredentialSet(tenantId: string, apiKey: string): Promise<Result<null, string>> {
    return settle(invoke("linear_source_credential_set", { tenantId, apiKey }));
  },
  /**
   * POST "/admin/linear-source/{tenant_id}/refresh": fills the issue cache now; a failed refresh is an
   * answer with `ok` false.
   */
  async linearSourceRefresh(tenantId: string): Promise<Result<LinearRefreshResult, string>> {
    return settle(invoke("linear_source_refresh", { tenantId }));
  },
  /**
   * DELETE "/admin/linear-source/{tenant_id}": removes configuration, stored key and cache together.
   */
  async linearSourceDisconnect(tenantId: string): Promise<Result<null, string>> {
    return settle(invoke("linear_source_disconnect", { tenantId }));
  },
  /**
   * Proves a pasted Linear API key with Linear itself (its workspace and the teams it reads), before
   * anything is stored. The key goes to Linear's GraphQL endpoint only and is kept nowhere.
   */
  async linearSourceValidateKey(apiKey: string): Promise<Result<LinearValidateKeyOutcome, string>> {
    return settle(invoke("linear_source_validate_key", { apiKey }));
  },
  /**
   * Whether the vault folder lies in a cloud-synced folder (and which service), and whether its .git
   * is present or already the pointer file the machinery relocation leaves.
   */
  async vaultCloudStatus(vaultPath: string): Promise<Result<VaultCloudStatus, string>> {
    return settle(invoke("vault_cloud_status", { vaultPath }));
  },
  /**
   * Moves the vault's git directory, scratch worktrees and tool caches into its sidecar under
   * ~/.velmoria/sidecar (or, with `dryRun`, reports what would move); refuses folders that are not vaults
   * and vaults in use.
   */
  async vaultRelocateMachinery(vaultPath: string, dryRun: boolean): Promise<Result<RelocationReport, string>> {
    return settle(invoke("vault_relocate_machinery", { vaultPath, dryRun }));
  },
  /**
   * Puts back everything the vault's manifest records as relocated.
   */
  async vaultRollbackMachinery(vaultPath: string): Promise<Result<RelocationReport, string>> {
    return settle(invoke("vault_rollback_machinery", { vaultPath }));
  },
  /**
   * The branch, masked push destinations, work-tree top and upstream counts of an allowed folder; a folder
   * that is not a repository is an answer, not an error.
   */
  async shipStatus(workspaceRoot: string): Promise<Result<ShipStatus, string>> {
    return settle(invoke("ship_status", { workspaceRoot }));
  },
  /**
   * Commits exactly the chosen files to the branch (created when the repository is not on it); nothing leaves
   * the machine.
   */
  async shipCommit(workspaceRoot: string, branch: string, message: string, paths: string[]): Promise<Result<ShipCommit, string>> {
    return settle(invoke("ship_commit", { workspaceRoot, branch, message, paths }));
  },
  /**
   * Pushes the branch to origin and opens a pull request with gh. Audited before the push, and refused when
   * the row cannot be written; a pull request that could not be opened leaves the compare link and a note.
   */
  async shipPublish(workspaceRoot: string, branch: string, title: string, body: string): Promise<Result<ShipPublish, string>> {
    return settle(invoke("ship_publish", { workspaceRoot, branch, title, body }));
  },
  /**
   * The stable working folder of the desk `mushroom` in the workspace `scopeId`, created on first use.
   */
  async teammateWorkspaceDir(scopeId: string, mushroom: string): Promise<Result<string, string>> {
    return settle(invoke("teammate_workspace_dir", { scopeId, mushroom }));
  },
  /**
   * Lets the member choose any folder for a desk to work in; null when the picker was closed.
   */
  async teammateWorkspacePickFolder(): Promise<Result<string | null, string>> {
    return settle(invoke("teammate_workspace_pick_folder"));
  },
  /**
   * The thread's own checkout of the repository `folder` belongs to, made on first use and reused
   * after; null when the folder is not inside a repository with a commit (the thread then works in
   * the folder itself).
   */
  async threadWorktreeEnsure(folder: string, threadId: string): Promise<Result<ThreadWorktree | null, string>> {
    return settle(invoke("thread_worktree_ensure", { folder, threadId }));
  },
  /**
   * Removes a thread's checkout and deletes its branch when its work is merged. A checkout git will
   * not remove (it holds changes) or a repository whose own git config would run a command is kept:
   * `removed` false and `kept_because` says why.
   */
  async threadWorktreeRelease(worktree: ThreadWorktree): Promise<Result<ThreadWorktreeRelease, string>> {
    return settle(invoke("thread_worktree_release", { worktree }));
  },
  /**
   * The disk half of the footprint indicator: the application data, the managed cache and the agents'
   * build caches against their caps, the free disk space and any cloud-sync location.
   */
  async footprintStatus(): Promise<Result<FootprintStatus, string>> {
    return settle(invoke("footprint_status"));
  },
  /**
   * Frees space: clears the managed cache, the scratch folder and every build cache not in use, then
   * answers the fresh status. Never touches real data.
   */
  async footprintClearCache(): Promise<Result<FootprintStatus, string>> {
    return settle(invoke("footprint_clear_cache"));
  },
  /**
   * The check before a cache write of `incoming_bytes`: evicts cache files to make room, or refuses.
   */
  async footprintReserveCache(incomingBytes: number): Promise<Result<null, string>> {
    return settle(invoke("footprint_reserve_cache", { incomingBytes }));
  },
  /**
   * The tool-server memory half of the footprint indicator: this application's tool servers against
   * the memory budget.
   */
  async footprintMcpStatus(): Promise<Result<McpFootprint, string>> {
    return settle(invoke("footprint_mcp_status"));
  },
  /**
   * Drains the pending crash classes for product analytics; each class is handed over once.
   */
  async crashTakePendingReports(): Promise<CrashClass[]> {
    return (await invoke("crash_take_pending_reports")) as CrashClass[];
  },
  /**
   * A best-effort breadcrumb for hang reports: the open surface and the active scope kind.
   */
  async hangWatchdogReportContext(surface: string, scopeType: string): Promise<Result<null, string>> {
    return settle(invoke("hang_watchdog_report_context", { surface, scopeType }));
  },
  /**
   * The interface's one report that a real screen is on the document: stands the boot watchdog down
   * and, for the application's own screen, verifies a pending update.
   */
  async bootWatchdogFrontendPainted(surface: PaintedSurface): Promise<Result<null, string>> {
    return settle(invoke("boot_watchdog_frontend_painted", { surface }));
  },
  /**
   * Drains the boot records of earlier launches; the current launch's own stay for a later drain.
   */
  async bootTakePendingRecords(): Promise<BootRecord[]> {
    return (await invoke("boot_take_pending_records")) as BootRecord[];
  },
  /**
   * Lists the captured hang and crash reports on this machine. Read-only and local.
   */
  async diagnosticsInbox(): Promise<Result<DiagnosticsInbox, string>> {
    return settle(invoke("diagnostics_inbox"));
  },
  /**
   * Exports the chosen reports into one file the member picks; `consented` must be true. Null means
   * the member dismissed the save dialog.
   */
  async diagnosticsExportBundle(ids: string[], consented: boolean): Promise<Result<DiagnosticsExportReceipt | null, string>> {
    return settle(invoke("diagnostics_export_bundle", { ids, consented }));
  },
  /**
   * The path of the application log file, for the About settings; null when this machine has no
   * application data folder.
   */
  async appLogPath(): Promise<string | null> {
    return (await invoke("app_log_path")) as string | null;
  },
  /**
   * Shows the folder of the application log in the file manager, creating the file first when
   * nothing has been logged yet. It takes no path, so only this file can be revealed.
   */
  async appLogReveal(): Promise<Result<null, string>> {
    return settle(invoke("app_log_reveal"));
  },
  /**
   * Before the updater installs `to_version`: retains a verified copy of the current version and starts
   * the sentinel. Always answers an outcome; "blocked" is the one that stops the install.
   */
  async updateRollbackArm(toVersion: string): Promise<Result<ArmOutcome, string>> {
    return settle(invoke("update_rollback_arm", { toVersion }));
  },
  /**
   * Stands update rollback down after a failed download or install and deletes the retained copy.
   */
  async updateRollbackDisarm(): Promise<Result<null, string>> {
    return settle(invoke("update_rollback_disarm"));
  },
  /**
   * Stamps the pending-verify marker just before the relaunch into `version`. Best effort.
   */
  async updateRollbackRelaunching(version: string): Promise<null> {
    await invoke("update_rollback_relaunching", { version });
    return null;
  },
  /**
   * Drains the rollback events an earlier process wrote, for the in-app notice and telemetry.
   */
  async updateRollbackTakeEvents(): Promise<RollbackEvent[]> {
    return (await invoke("update_rollback_take_events")) as RollbackEvent[];
  },
  /**
   * The linked accounts in rotation order with a status each, without starting the program.
   */
  async claudeAccountsList(tenantId: string): Promise<Result<ClaudeAccountView[], string>> {
    return settle(invoke("claude_accounts_list", { tenantId }));
  },
  /**
   * The account-by-workspace matrix, with the revision a change must present.
   */
  async claudeAccountGrantsList(tenantId: string): Promise<Result<ClaudeAccountGrantView[], string>> {
    return settle(invoke("claude_account_grants_list", { tenantId }));
  },
  /**
   * Narrows the account to exactly these workspaces, each of which the sign-in must control.
   */
  async claudeAccountGrantsReplace(tenantId: string, accountId: string, workspaceIds: string[], expectedRevision: number): Promise<Result<ClaudeAccountGrantView[], string>> {
    return settle(invoke("claude_account_grants_replace", { tenantId, accountId, workspaceIds, expectedRevision }));
  },
  /**
   * Lets the account serve every workspace again.
   */
  async claudeAccountGrantsRestoreUnrestricted(tenantId: string, accountId: string, expectedRevision: number): Promise<Result<ClaudeAccountGrantView[], string>> {
    return settle(invoke("claude_account_grants_restore_unrestricted", { tenantId, accountId, expectedRevision }));
  },
  /**
   * Starts `claude auth login` in a new slot named after the label and answers its sign-in address.
   */
  async claudeAccountsLoginBegin(tenantId: string, label: string): Promise<Result<LoginBeginResponse, string>> {
    return settle(invoke("claude_accounts_login_begin", { tenantId, label }));
  },
  /**
   * Starts signing an existing account's slot in again (`default`: the ordinary login).
   */
  async claudeAccountsReauthBegin(tenantId: string, id: string): Promise<Result<LoginBeginResponse, string>> {
    return settle(invoke("claude_accounts_reauth_begin", { tenantId, id }));
  },
  /**
   * The pending sign-in, so a panel can adopt it after navigation; null when there is none.
   */
  async claudeAccountsPendingLogin(tenantId: string): Promise<Result<PendingLoginView | null, string>> {
    return settle(invoke("claude_accounts_pending_login", { tenantId }));
  },
  /**
   * One automatic poll step of a pending sign-in.
   */
  async claudeAccountsLoginPoll(tenantId: string, loginId: string): Promise<Result<LoginFlowResponse, string>> {
    return settle(invoke("claude_accounts_login_poll", { tenantId, loginId }));
  },
  /**
   * Hands the pasted code to the sign-in and records the account once the slot reports a login.
   */
  async claudeAccountsLoginComplete(tenantId: string, loginId: string, code: string): Promise<Result<LoginFlowResponse, string>> {
    return settle(invoke("claude_accounts_login_complete", { tenantId, loginId, code }));
  },
  /**
   * Stops the sign-in (a blank `loginId`: the pending one) and signs its slot out.
   */
  async claudeAccountsLoginCancel(tenantId: string, loginId: string): Promise<Result<null, string>> {
    return settle(invoke("claude_accounts_login_cancel", { tenantId, loginId }));
  },
  /**
   * Signs the account's slot out, verifies it, then drops the account and its routing health.
   */
  async claudeAccountsRemove(tenantId: string, id: string): Promise<Result<ClaudeAccountView[], string>> {
    return settle(invoke("claude_accounts_remove", { tenantId, id }));
  },
  /**
   * Sets the rotation order; `orderedIds` must name every account once.
   */
  async claudeAccountsReorder(tenantId: string, orderedIds: string[]): Promise<Result<ClaudeAccountView[], string>> {
    return settle(invoke("claude_accounts_reorder", { tenantId, orderedIds }));
  },
  /**
   * Checks one account's sign-in: the slot's own files first, and only when they show no login one
   * bounded prompt run in the slot; a verdict is folded into routing health, `unverified` changes nothing.
   */
  async claudeAccountsRefresh(tenantId: string, id: string): Promise<Result<ClaudeAccountStatus, string>> {
    return settle(invoke("claude_accounts_refresh", { tenantId, id }));
  },
  /**
   * Dismisses the identity-change notices recorded for one account.
   */
  async claudeAccountsAcknowledgeDrift(tenantId: string, id: string): Promise<Result<null, string>> {
    return settle(invoke("claude_accounts_acknowledge_drift", { tenantId, id }));
  },
  /**
   * Whether the `claude` program is present on the effective PATH, without starting it, with the
   * official install page always given.
   */
  async claudeCliStatus(): Promise<Result<ClaudeCliStatus, string>> {
    return settle(invoke("claude_cli_status"));
  },
  /**
   * Like `claude_cli_status`, after dropping the cached login-shell PATH, so a `claude` installed
   * since launch is found. Only for the member's own "check again": it may start the login shell.
   */
  async refreshCliStatus(): Promise<Result<ClaudeCliStatus, string>> {
    return settle(invoke("refresh_cli_status"));
  },
  /**
   * The linked Codex accounts in rotation order, position 0 first. An empty registry answers one ambient
   * row, id "default", without storing it.
   */
  async codexAccountsList(tenantId: string): Promise<Result<CliAccountView[], string>> {
    return settle(invoke("codex_accounts_list", { tenantId }));
  },
  /**
   * The matrix of Codex accounts by workspace, with the grant revision.
   */
  async codexAccountGrantsList(tenantId: string): Promise<Result<CliAccountGrantView[], string>> {
    return settle(invoke("codex_account_grants_list", { tenantId }));
  },
  /**
   * Narrows one Codex account to exactly `workspace_ids`, each authorised by itself, while the grant
   * revision still equals `expected_revision`.
   */
  async codexAccountGrantsReplace(tenantId: string, accountId: string, workspaceIds: string[], expectedRevision: number): Promise<Result<CliAccountGrantView[], string>> {
    return settle(invoke("codex_account_grants_replace", { tenantId, accountId, workspaceIds, expectedRevision }));
  },
  /**
   * Returns one Codex account to unrestricted, while the grant revision still equals
   * `expected_revision`.
   */
  async codexAccountGrantsRestoreUnrestricted(tenantId: string, accountId: string, expectedRevision: number): Promise<Result<CliAccountGrantView[], string>> {
    return settle(invoke("codex_account_grants_restore_unrestricted", { tenantId, accountId, expectedRevision }));
  },
  /**
   * Begins linking a new Codex account: runs `codex login` with the new slot's folder as `CODEX_HOME`,
   * captures the authorize URL (best effort) and keeps the program running. The program opens the
   * browser itself; the panel polls for completion and offers `authorize_url` only as a Reopen action.
   */
  async codexAccountsLoginBegin(tenantId: string, label: string): Promise<Result<CliLoginBegin, string>> {
    return settle(invoke("codex_accounts_login_begin", { tenantId, label }));
  },
  /**
   * Polls a Codex sign-in. It becomes terminal when the slot's own `auth.json` gains an identity; the
   * program's exit alone is no proof of success.
   */
  async codexAccountsLoginPoll(tenantId: string, loginId: string): Promise<Result<CliLoginFlow, string>> {
    return settle(invoke("codex_accounts_login_poll", { tenantId, loginId }));
  },
  /**
   * Cancels a Codex sign-in in flight: stops the program, then clears the half-written slot. Only the
   * member who began it, in its workspace, may cancel it; an unknown or blank `login_id` names no
   * sign-in and answers null.
   */
  async codexAccountsLoginCancel(tenantId: string, loginId: string): Promise<Result<null, string>> {
    return settle(invoke("codex_accounts_login_cancel", { tenantId, loginId }));
  },
  /**
   * Removes one linked Codex account, signs its slot out and clears its observed routing health. Answers
   * the remaining rows.
   */
  async codexAccountsRemove(tenantId: string, id: string): Promise<Result<CliAccountView[], string>> {
    return settle(invoke("codex_accounts_remove", { tenantId, id }));
  },
  /**
   * Reorders the rotation. `ordered_ids` must be a permutation of the current ids; set-default is this
   * command with the chosen id moved to position 0.
   */
  async codexAccountsReorder(tenantId: string, orderedIds: string[]): Promise<Result<CliAccountView[], string>> {
    return settle(invoke("codex_accounts_reorder", { tenantId, orderedIds }));
  },
  /**
   * Renames one Codex account's display label. The id, and with it the slot folder, the grants and the
   * rotation position, stays unchanged.
   */
  async codexAccountsRelabel(tenantId: string, id: string, label: string): Promise<Result<CliAccountView[], string>> {
    return settle(invoke("codex_accounts_relabel", { tenantId, id, label }));
  },
  /**
   * Dismisses the durable identity-change notice of one Codex slot.
   */
  async codexAccountsAcknowledgeDrift(tenantId: string, id: string): Promise<Result<null, string>> {
    return settle(invoke("codex_accounts_acknowledge_drift", { tenantId, id }));
  },
  /**
   * A status probe of one Codex account on demand, from its files: "logged_in" or "session_expired",
   * recorded as the account's routing health.
   */
  async codexAccountsRefresh(tenantId: string, id: string): Promise<Result<CliAccountStatus, string>> {
    return settle(invoke("codex_accounts_refresh", { tenantId, id }));
  },
  /**
   * Whether the `codex` program is present on the effective PATH, found without running it. It always
   * succeeds; the interface offers linking only when `installed` is true and shows `install_url` otherwise.
   */
  async codexCliStatus(): Promise<Result<CliProviderStatus, string>> {
    return settle(invoke("codex_cli_status"));
  },
  /**
   * The order in which the member's own work tries their engines: ["openai-codex", "claude-max"]
   * when that is what is stored, else the default ["claude-max", "openai-codex"]. A file that
   * cannot be read in its place (not a regular file, too large, unreadable) is refused with its
   * sentence, never answered as the default.
   */
  async memberEngineOrderGet(): Promise<Result<string[], string>> {
    return settle(invoke("member_engine_order_get"));
  },
  /**
   * Puts Claude Max or Codex first for the member's own work. `engines` must hold exactly
   * "claude-max" and "openai-codex", each once, in either order; any other list is refused and
   * nothing is stored. Answers the order as saved, read back from the store.
   */
  async memberEngineOrderSet(engines: string[]): Promise<Result<string[], string>> {
    return settle(invoke("member_engine_order_set", { engines }));
  },
  /**
   * Saves the bytes the interface made (`bytes_b64`, Base64) as a file named `name` in the
   * member's Downloads folder (the desktop's user folder), or as "name (2).ext" and so on when
   * that name is taken: no file is ever replaced. The copy is written whole and flushed before it
   * gets its name; the answer is the name written. Runs on a worker.
   */
  async saveCopyToDownloads(name: string, bytesB64: string): Promise<Result<string, string>> {
    return settle(invoke("save_copy_to_downloads", { name, bytesB64 }));
  },
};

export type AccountSummary = { id: string; label: string; key_masked: string | null; is_default: boolean; created_at: string; last_used_at: string | null; };

/**
 * A key to add. `api_key` is the plaintext key; no answer ever carries it back.
 */
export type AddAccountInput = { provider: string; label: string; api_key: string; };

/**
 * The stored key as the runtime reports it: masked, never the plaintext.
 */
export type AddAccountResponse = { account_id: string; label: string; key_masked: string; is_default: boolean; };

/**
 * A scope's retrieval-store statistics, company layer only.
 */
export type AdminRetrievalStats = { tenant_id: string; indexed: boolean; chunks: number | null; files: number | null; scope: string; personal_isolated: boolean; };

/**
 * Which agent runs a request.
 */
export type AgentEngine = "velmoria" | "claude_code" | "codex";

/**
 * A per-run model override: a Claude alias, or auto for the route's own model.
 */
export type AgentModel = "auto" | "haiku" | "sonnet" | "opus";

/**
 * The write and exec postures of one agent run; reading is never gated.
 */
export type AgentPolicy = { write: CapabilityMode; exec: CapabilityMode; };

/**
 * One agentic task as the interface starts it.
 */
export type AgentRunRequest = { run_id: string; task: string; workspace_root: string; policy: AgentPolicy; category?: PresetCategory | null; api_keys?: { [key: string]: string }; max_tokens?: number | null; max_steps?: number | null; model?: AgentModel; effort?: ReasoningEffort; search_width?: SearchWidth; operating_rules?: OperatingRulesMode; account_id?: string | null; provider_override?: string | null; company_subscription?: boolean; recall_tenant_id?: string | null; persona_slug?: string | null; skill_mushroom_slug?: string | null; granted_tool_keys?: string[]; prior_history?: PriorHistoryEntry[]; carries_client_read?: boolean; brief?: string | null; context?: string | null; engine?: AgentEngine; resume?: NativeResume | null; };

/**
 * How one agent run ended.
 */
export type AgentRunResult = { final_answer: string | null; steps_taken: number; stop_reason: StopReason; stop_detail: string | null; grounded_tenant_id: string | null; used_fallback: boolean; file_changes?: FileChange[]; undrained_steers?: string[]; native?: NativeOutcome | null; };

/**
 * An ambient command-line provider the router can already call: one login per computer, made in the
 * member's own terminal, without slots and without any credential in this row.
 */
export type AmbientCliAccountView = { id: string; provider: string; binary: string; version: string | null; status: string; };

/**
 * One metric; its numbers are null when its source errored.
 */
export type AnalyticsBriefMetric = { key: string | null; label: string | null; source: string | null; current: number | null; previous: number | null; pct_change: number | null; direction: string | null; flagged?: boolean; reason: string | null; };

/**
 * One source's status in the brief; an errored source gives no numbers.
 */
export type AnalyticsBriefSource = { source: string | null; status: string | null; detail: string | null; point_count: number | null; };

/**
 * The per-video YouTube table of one run.
 */
export type AnalyticsBriefYouTube = { source: string | null; measured_at: string | null; start_date: string | null; end_date: string | null; window_days: number | null; impressions_ctr: string | null; videos?: AnalyticsBriefYouTubeVideo[]; };

/**
 * One video's trailing-window metrics; null means not measured.
 */
export type AnalyticsBriefYouTubeVideo = { video_id: string | null; title: string | null; published_at: string | null; views: number | null; estimated_minutes_watched: number | null; average_view_duration_s: number | null; average_view_percentage: number | null; subscribers_gained: number | null; impressions_ctr: number | null; };

/**
 * A proposed channel-performance record; nothing is written for it.
 */
export type AnalyticsProposedChannelPerformance = { channel: string | null; metric: string | null; value: number | null; period: string | null; };

export type ApprovalAction = "confirm" | "dismiss";

export type ApprovalObjectKind = "task" | "decision" | "proposal" | "approval";

/**
 * What an arm attempt achieved: answered rather than only logged, so the interface never claims a safety net that is not there.
 */
export type ArmOutcome = { status: "armed"; detail: string; } | { status: "blocked"; detail: string; } | { status: "unprotected"; reason: UnarmedReason; detail: string; };

/**
 * What kind of attention a row is; `unknown` reads any newer kind.
 */
export type AttentionKind = "approval" | "source_issue" | "kpi" | "task" | "unknown";

/**
 * One row of a workspace's audit trail on the runtime.
 */
export type AuditLogEntry = { ts: string; operation: string; target_path: string; status: string; };

/**
 * The most recent audit rows of one workspace, newest last.
 */
export type AuditLogRecent = { tenant_id: string; entries: AuditLogEntry[]; };

/**
 * A workspace's audit posture for read requests, as the runtime enforces it.
 */
export type AuditPosture = { tenant_id: string; label: string; tier: string; audit_get_requests: boolean | null; audit_get_requests_effective: boolean; audit_paused: boolean; audit_paused_until: string | null; audit_pause_reason: string | null; audit_redaction_policy_version: number; };

/**
 * Which screen of the hosted sign-in the authorize URL lands on. The front door's two actions, sign in and
 * sign up, open the same hosted sign-in and differ only by this hint.
 */
export type AuthScreenHint = "sign-in" | "sign-up";

/**
 * The outcome of turning a gathering's decision into a durable entry of the shared brain.
 */
export type BecomesBrainResponse = { tenant_id: string; gathering_id: string; written: boolean; created?: boolean; sha8: string; recap_message_id: string | null; };

/**
 * Booking state of one bookable item of a leg.
 */
export type BookingState = "confirmed" | "not-booked" | "unknown";

/**
 * One durable, content-free record of a launch's first-paint outcome: "armed" when watching began,
 * then one of "painted", "gave_up" or "exited_unresolved"; "pre_cleared" when stored state
 * was cleared before watching.
 */
export type BootRecord = { outcome: string; recovery: string | null; state_cleared: boolean; launch_id: string; app_version: string; occurred_at: string; watched_ms: number; };

/**
 * The entities of a scope's brain that match a text.
 */
export type BrainEntitySearchResponse = { tenant_id: string; query: string; entity_graph: JsonValue | null; };

/**
 * One workspace's brand voice profile; a save replaces it whole.
 */
export type BrandVoiceConfig = { enabled?: boolean; voice_name?: string; tone?: string[]; banned_words?: string[]; signature_phrases?: string[]; no_em_dash?: boolean; no_exclamation?: boolean; reading_level?: string; language?: string; max_words?: number; };

export type BridgePhase = { kind: "stopped"; } | { kind: "starting"; } | { kind: "running"; } | { kind: "failed"; reason: string; };

/**
 * One line of brain context under a meeting.
 */
export type BriefContextLine = { source_uri: string; snippet: string; confidence: number; };

/**
 * One calendar event as the runtime sends it; times are passed through as text.
 */
export type BriefEvent = { event_id: string; title: string; start_at: string; end_at: string; organizer: string; html_link: string; account_id?: string; account_email?: string; calendar_id?: string; calendar_summary?: string; };

export type BuilderSessionGatheringDto = { gathering_id: string; title: string; status: string; created_at: string; last_activity_at: string; };

/**
 * A start the member asked for; the key is kept for every retry of it.
 */
export type BuilderSessionStartRequest = { wish_text: string; gathering_title: string; idempotency_key: string; };

/**
 * A complete start: a durable wish and a real gathering for this session.
 */
export type BuilderSessionStartResponse = { session_id: string; tenant_id: string; wish: BuilderSessionWishDto; gathering: BuilderSessionGatheringDto; replayed: boolean; };

export type BuilderSessionWishDto = { id: string; };

/**
 * Why the install folder cannot be updated in place.
 */
export type BundleLocationKind = "mounted_volume" | "app_translocation" | "app_management_restricted" | "other";

/**
 * Whether this running install folder can be updated in place.
 */
export type BundleLocationStatus = { updatable_in_place: boolean; kind: BundleLocationKind | null; };

/**
 * One connected account's part of the merged day: `status` alone tells a clear calendar from one that was not read.
 */
export type CalendarAccountRead = { account_id: string; account_email: string; label: string; is_primary: boolean; status: string; reason?: string; calendars_read?: string[]; calendars_skipped?: string[]; };

/**
 * Which accounts a day was assembled from.
 */
export type CalendarDayCoverage = { accounts: CalendarAccountRead[]; calendar_scope: HomeCalendarScope; complete: boolean; warnings?: string[]; };

/**
 * The calendar feed's structured refusal.
 */
export type CalendarFailure = { code: string; retry: string; message: string; connected?: boolean | null; };

/**
 * One association rule as the runtime reports it; withdrawn ones keep their id.
 */
export type CallAssociationRule = { rule_id: string; rule_revision: number; client: CallRuleClient | null; event_ref: CallRuleEvent | null; contact_account_id_at_enable: string | null; predicate: CallRulePredicate | null; predicate_hash: string; enabled_at: string; withdrawn_at: string | null; };

/**
 * Which kind of sales client a call belongs to.
 */
export type CallClientKind = "account" | "contact";

/**
 * What one cycle of the call loop ended on, for the renderer.
 */
export type CallCycleState = "WAITING" | "BUSY" | "CLOSED" | "UNAVAILABLE" | "UPDATE_REQUIRED";

/**
 * What one cycle of the member's call processor ended on.
 */
export type CallCycleView = { state: CallCycleState; max_cause: CallMaxCause | null; };

export type CallDiscoveryPage = { items: DiscoveredCall[]; next_cursor: string | null; pass_end_reached: boolean; coverage: string; };

/**
 * The state of the current unit's dispatch.
 */
export type CallDispatchState = "ADMITTED" | "UNKNOWN" | "SAFE_FAILURE" | "SETTLED";

/**
 * Why the call's event facts stand where they do.
 */
export type CallEventReason = "EVENT_VERIFICATION_FAILED" | "EVENT_ASSOCIATION_REQUIRED" | "EVENT_SOURCE_QUARANTINED" | "EVENT_RECEIPT_PENDING" | "EVENT_REVIEW_REQUIRED" | "EVENT_APPLICATION_FAILED" | "EVENT_AUTHORITY_CHANGED";

/**
 * How far the call's event facts have got.
 */
export type CallEventStatus = "NOT_REQUESTED" | "AWAITING_ASSOCIATION" | "PENDING" | "APPLIED" | "AWAITING_REVIEW" | "UNAVAILABLE" | "ATTENTION";

/**
 * One event a call can be tied to.
 */
export type CallEventTarget = { event_id: string; event_name: string; client_label: string; path: string; };

export type CallEventTargets = { connection_id: string; items: CallEventTarget[]; next_cursor: string | null; catalog_revision: string; };

/**
 * Why the call's history notes stand where they do.
 */
export type CallHistoryReason = "HISTORY_VERIFICATION_FAILED" | "HISTORY_REVISION_CHANGED" | "HISTORY_RECORD_CHANGED" | "HISTORY_STORAGE_UNAVAILABLE" | "HISTORY_WRITE_DENIED";

/**
 * How far the call's history notes have got.
 */
export type CallHistoryStatus = "PENDING" | "SAVED" | "NO_BUSINESS_NOTES" | "AWAITING_CLIENT" | "ATTENTION";

/**
 * Why the member's own Claude Max could not run a unit.
 * A closed set: the interface writes the words and points at the action; no provider text
 * crosses the command boundary.
 */
export type CallMaxCause = "NOT_LINKED" | "NEEDS_REAUTH" | "CAPPED";

/**
 * Where a call's processing stands.
 */
export type CallPhase = "NOT_STARTED" | "AWAITING_CLIENT" | "SCANNING" | "EXTRACTING" | "VERIFYING" | "READY" | "COMMITTING" | "COMPLETE" | "ATTENTION" | "CLOSED";

/**
 * One meeting call's processing status at the runtime.
 */
export type CallProcessingStatus = { job_id: string | null; stage_hash: string | null; phase: CallPhase; next_unit: CallUnitRef | null; dispatch_state: CallDispatchState | null; history_status: CallHistoryStatus; event_status: CallEventStatus; reason_code: CallStageReason | null; history_reason_code: CallHistoryReason | null; event_reason_code: CallEventReason | null; resolution: CallResolutionOffer | null; };

export type CallResolutionBody = { job_id: string; expected_stage_hash: string; client: CallRuleClient; event_ref: CallRuleEvent | null; candidate_key: string | null; expected_binding_token: string | null; };

/**
 * What a call asks the member to settle.
 */
export type CallResolutionKind = "CLIENT" | "EVENT";

/**
 * The question a call puts to the member.
 */
export type CallResolutionOffer = { kind: CallResolutionKind; client: CallRuleClient | null; connection_id: string | null; candidate_key: string | null; expected_binding_token: string | null; };

/**
 * The sales client calls are tied to.
 */
export type CallRuleClient = { kind: CallClientKind; id: string; };

/**
 * One event target: an events connection and one event in it.
 */
export type CallRuleEvent = { connection_id: string; event_id: string; };

/**
 * Which calls an association rule applies to.
 */
export type CallRulePredicate = { kind: string; emails: string[]; occurred_from: string; occurred_before: string; };

export type CallRuleWrite = { expected_consent_revision: number; client: CallRuleClient; event_ref: CallRuleEvent | null; predicate: CallRulePredicate; };

/**
 * Why the call's processing stage stands where it does.
 */
export type CallStageReason = "DISPATCH_UNKNOWN" | "LOCAL_PROMPT_LIMIT" | "ATTEMPTS_EXHAUSTED" | "PROPOSAL_LIMIT" | "SCAN_FLAGGED" | "LOCAL_COMMIT_REQUIRED" | "SOURCE_CLOSED" | "LOCAL_EFFECTS_PENDING" | "LOCAL_EFFECTS_ATTENTION";

/**
 * The kind of a unit of a call's processing.
 */
export type CallUnitKind = "SCAN" | "EXTRACT" | "VERIFY";

/**
 * The unit a call's processing job runs next.
 */
export type CallUnitRef = { kind: CallUnitKind; index: number; };

/**
 * On a build wish: the connector the member asked for already exists.
 */
export type CapabilityAvailabilityDto = { source_slug: string; display_name: string; };

/**
 * The posture of one capability: refused, asked each time, or allowed.
 */
export type CapabilityMode = "off" | "ask" | "allow";

/**
 * The published items the viewed scope can see, with what was dropped.
 */
export type CatalogBrowseResult = { items: CatalogItemPublicDto[]; dropped_count: number; partial: boolean; };

/**
 * The exact wire shape of one published item.
 */
export type CatalogItemPublicDto = { item_id: string; name: string; mushroom: string; classification: string; description: string; price_model: string; price_cents: number; currency: string; version: string; creator_tenant_id: string; installed: boolean; };

/**
 * One weekly pass: a draft that sends and writes nothing.
 */
export type ChiefOfStaffBundle = { tenant_id: string; window_start: string; window_end: string; meeting_count: number; week_summary: string; todos: string[]; decisions: ProposedDecision[]; broadcast_draft: string; broadcast_channels: string[]; degraded: boolean; citations?: CosCitation[]; };

/**
 * The member's choice for one routing category.
 */
export type ChoiceMode = "primary" | "fallback" | "disabled";

/**
 * A writing sample of the member's own corpus the draft draws on.
 */
export type Citation = { sample_id: string; ref: string; kind: string; title: string; };

export type ClaudeAccountGrantView = { id: string; label: string; email: string | null; granted_workspaces: string[]; unrestricted: boolean; grant_schema_version: number; grant_revision: number; };

/**
 * `claude_accounts_refresh` result — a live `claude auth status` probe.
 */
export type ClaudeAccountStatus = { id: string; status: string; };

/**
 * Per-account row for the Connect panel. Carries the linked email + a status
 * badge, NEVER a token / config-dir secret.
 */
export type ClaudeAccountView = { id: string; label: string; email: string | null; is_ambient: boolean; is_default: boolean; status: string; drift_notice: string | null; };

/**
 * Lightweight status returned by `claude_cli_status` — tells the frontend
 * whether the CLI is present WITHOUT spawning it. Used by both the Claude Max
 * accounts panel and the onboarding router to gate the "Link account" flow.
 */
export type ClaudeCliStatus = { installed: boolean; install_url: string; };

/**
 * One row of the account-by-workspace grant matrix, with the registry's grant revision.
 */
export type CliAccountGrantView = { id: string; label: string; email: string | null; granted_workspaces: string[]; unrestricted: boolean; grant_schema_version: number; grant_revision: number; };

/**
 * The result of one status probe of a linked account.
 */
export type CliAccountStatus = { id: string; status: string; };

/**
 * One linked Codex account as the accounts panel shows it: a display e-mail and a status badge,
 * never a token, a credential or the slot folder.
 */
export type CliAccountView = { id: string; label: string; email: string | null; is_ambient: boolean; is_default: boolean; status: string; drift_notice: string | null; };

/**
 * A supported command-line program, in detection order.
 */
export type CliKind = "claude" | "codex" | "gemini" | "ollama" | "lmstudio";

/**
 * The answer of a sign-in begin. `authorize_url` is best effort: empty when the program's URL was
 * not captured in time; the program has opened the browser by itself all the same.
 */
export type CliLoginBegin = { login_id: string; authorize_url: string; config_dir: string; };

/**
 * The honest lifecycle states of a sign-in completed by a browser callback. Expected outcomes stay inside
 * this tagged answer; only an unexpected fault of the command or its worker is the command's error.
 */
export type CliLoginFlow = { status: "pending"; retry_after_ms: number; } | { status: "linked"; account: CliAccountView; } | { status: "failed"; message: string; };

/**
 * Whether a provider's program is present, found without running it.
 */
export type CliProviderStatus = { installed: boolean; install_url: string; };

export type ClientEventRefsResult = { record_hash: string; refs: NorvEventRef[]; };

/**
 * Whether this build must be updated before it may use the runtime.
 */
export type ClientUpdateStatus = { update_required: boolean; current_version: string; min_version: string | null; };

/**
 * The station behind one half of a city's climate record.
 */
export type ClimateStation = { id: string; name: string; distance_km: number; source: string; };

/**
 * One save of coaching notes on a deal, on one conversation: its id and day, never what it said.
 */
export type CoachingNote = { noteId: string; dealId: string; source: string; sourceRef?: string | null; sourceAt?: string | null; notes: CoachingPoint[]; savedAt: string; memberId?: string | null; };

/**
 * One coaching note as the desk shows it.
 */
export type CoachingPoint = { kind: string; text: string; quote?: string | null; };

/**
 * A confirmed decision's write; `created` false when it replayed an earlier one.
 */
export type ConfirmDecisionResult = { sha8?: string | null; created?: boolean; };

/**
 * Which advanced connector set-up the member may manage.
 */
export type ConnectAdvancedSetupCapability = { can_manage_workspace_oauth_apps: boolean; can_manage_zoom_webhook_infrastructure: boolean; can_manage_shared_oauth_apps: boolean; };

/**
 * One page of the workspace's connected-documents catalog.
 */
export type ConnectedDocumentCatalogResult = { tenantId: string; items: ConnectedDocumentItem[]; total: number; limit: number; offset: number; hasMore: boolean; sources: ConnectedDocumentSourceStatus[]; kindCounts: ConnectedDocumentKindCount[]; };

/**
 * Connected-document metadata that may be handed to the interface: the runtime's fields in
 * camelCase, with `openUrl` only when the provider link passed the open-link rules.
 */
export type ConnectedDocumentItem = { documentId: string; name: string; source: ConnectedDocumentSource; kind: DocumentKind; mimeType: string | null; sizeBytes: number | null; createdAt: string | null; modifiedAt: string | null; author: string | null; folder: string | null; openUrl: string | null; previewKind: PreviewKind; };

/**
 * How many documents of one kind the workspace holds.
 */
export type ConnectedDocumentKindCount = { kind: DocumentKind; documentCount: number; };

export type ConnectedDocumentPreview = { documentId: string; name: string; source: ConnectedDocumentSource; kind: PreviewKind; mimeType: string | null; content: string | null; truncated: boolean; openUrl: string | null; };

/**
 * Where a connected document comes from.
 */
export type ConnectedDocumentSource = "drive" | "onedrive" | "github";

/**
 * How a document source of the workspace is doing.
 */
export type ConnectedDocumentSourceState = "disconnected" | "syncing" | "ready" | "attention";

/**
 * The state of one document source of the workspace.
 */
export type ConnectedDocumentSourceStatus = { source: ConnectedDocumentSource; label: string; status: ConnectedDocumentSourceState; documentCount: number; lastSuccessAt: string | null; failureReason: string | null; };

/**
 * The runtime's receipt for one removed account.
 */
export type ConnectorAccountDisconnectResult = { source: string; account_id: string; chunks_deleted: number; token_deleted: boolean; sync_state_deleted: boolean; config_deleted: boolean; provider_revoke_status: string; promoted_account_id: string | null; };

/**
 * One connected account of a source; never a credential.
 */
export type ConnectorAccountStatus = { account_id: string; source: string; storage_source: string | null; label: string; account_email: string | null; is_primary: boolean; connected: boolean; expires_at: string | null; expired: boolean | null; };

/**
 * Every connected account of one source, in the runtime's order.
 */
export type ConnectorAccountsResponse = { source: string; provider: string; configured: boolean; accounts: ConnectorAccountStatus[]; };

/**
 * What an adapter reports of its run; every key has a default.
 */
export type ConnectorAdapterSummary = { projection?: { [key: string]: number }; scope_gaps?: string[]; hit_cap?: boolean | null; };

/**
 * A safe acknowledgement from the prompt authoritative document-sync trigger; runtime-owned
 * URLs and internal error detail are left out.
 */
export type ConnectorDocumentSyncAccountEnqueue = { account_id?: string | null; account_label?: string | null; is_primary?: boolean | null; run_id: string; state: ConnectorDocumentSyncJobState; reused: boolean; };

/**
 * The queued authoritative run of a source and one run per account.
 */
export type ConnectorDocumentSyncEnqueue = { run_id: string; tenant_id: string; source: string; state: ConnectorDocumentSyncJobState; reused: boolean; account_id?: string | null; account_label?: string | null; is_primary?: boolean | null; accounts?: ConnectorDocumentSyncAccountEnqueue[]; };

/**
 * One authoritative run's state, counters and, once known, outcome.
 */
export type ConnectorDocumentSyncJob = { run_id: string; tenant_id: string; source: string; state: ConnectorDocumentSyncJobState; progress?: ConnectorDocumentSyncProgress; result: ConnectorDocumentSyncResult | null; };

/**
 * The state of an authoritative document-sync run.
 */
export type ConnectorDocumentSyncJobState = "queued" | "running" | "succeeded" | "failed" | "superseded" | "canceled";

/**
 * A run's counters so far.
 */
export type ConnectorDocumentSyncProgress = { items_fetched?: number; items_filtered_in?: number; items_filtered_out?: number; chunks_upserted?: number; };

/**
 * A run's outcome in the runtime's words.
 */
export type ConnectorDocumentSyncResult = { status: string; items_fetched: number; items_filtered_in: number; items_filtered_out: number; chunks_upserted: number; duration_s: number; failure_reason: string | null; retryable: boolean | null; };

/**
 * One source's ingestion rules, as the runtime stores them. `folder_ids` is passed back
 * untouched: leaving it out keeps the folder scope, an empty list clears it.
 */
export type ConnectorIngestionRules = { source: string; smart_defaults_enabled: boolean; extra_allow: string[]; extra_block: string[]; since_days: number; max_items_per_sync: number; target_layer: string; owner_user_id: string | null; folder_ids?: string[] | null; };

/**
 * One provider's OAuth app in a scope, masked by the runtime.
 */
export type ConnectorOAuthAppStatus = { provider: string; configured: boolean; resolved_from: string; client_id_masked: string | null; client_secret_masked: string | null; };

/**
 * The runtime's OAuth link for one source, passed through unchanged.
 */
export type ConnectorOAuthAuthorize = { configured: boolean; source: string; provider: string; authorize_url: string | null; state: string | null; redirect_uri: string | null; reason: string | null; };

/**
 * Whether a source is OAuth-connected for a workspace.
 */
export type ConnectorOAuthStatus = { source: string; provider: string; configured: boolean; connected: boolean; account_email: string | null; expires_at: string | null; expired: boolean | null; hub_id?: string | null; hub_domain?: string | null; viewer_team_folders?: string | null; };

/**
 * A member's request for a connector.
 */
export type ConnectorRequestInput = { source: string; job_to_be_done: string; auth_model: string | null; display_name: string | null; };

export type ConnectorRequestOutcome = { already_available: boolean; manifest_status: string | null; };

/**
 * The outcome of one bootstrap sync; a failed run carries its error text.
 */
export type ConnectorSyncResult = { tenant_id: string; source: string; status: string; items_fetched: number; items_filtered_in: number; items_filtered_out: number; chunks_upserted: number; duration_s: number; error: string | null; };

/**
 * The runtime's sync state of one source; its checkpoint stays private.
 */
export type ConnectorSyncState = { tenant_id: string; source: string; status: string; started_at: string | null; updated_at: string | null; completed_at: string | null; items_fetched: number; items_filtered_in: number; items_filtered_out: number; chunks_upserted: number; last_error: string | null; attempts: number; failure_reason?: string | null; retryable?: boolean | null; adapter_summary?: ConnectorAdapterSummary | null; };

/**
 * The member's answer to one consent request of a run.
 */
export type ConsentAnswer = "allow_once" | "allow_for_run" | "deny";

/**
 * A reword, discard or accept of one idea, against the angle and status read.
 */
export type ContentIdeaChange = { action: string; angle?: string | null; reason_note?: string | null; expected_angle: string; expected_status: string; };

/**
 * A content idea as the founder types it on the desk.
 */
export type ContentIdeaDraft = { angle: string; content_format: string; platforms?: string[]; why_good?: string | null; };

/**
 * The runtime's receipt for an added idea.
 */
export type ContentIdeaReceipt = { sha8: string; created: boolean; };

/**
 * One content idea as the runtime holds it after a read or a change.
 */
export type ContentIdeaState = { sha8: string; angle: string; content_format: string; idea_status: string; body: string | null; };

/**
 * One line of a pre-roll block.
 */
export type ContextItem = { label: string; detail?: string | null; ts?: string | null; };

/**
 * What happened since the last journal entry, source by source.
 */
export type ContextPreroll = { window: ContextWindow; blocks: ContextSourceBlock[]; generated_at: string; };

/**
 * One source's part of the pre-roll, with its honest state.
 */
export type ContextSourceBlock = { source: string; status: string; headline?: string | null; items: ContextItem[]; summarized: boolean; summary_note?: string | null; personal_access_reason?: string | null; };

/**
 * The stretch the pre-roll reconstructs, back to the last journal entry.
 */
export type ContextWindow = { since: string; until: string; gap_days: number; granularity: string; is_first_run: boolean; };

/**
 * A quote from the tenant's memory and the proposed line it grounds.
 */
export type CosCitation = { source_quote: string; text: string; };

/**
 * A content-free crash signature for product analytics: a stable class and the symbol name of the
 * top application frame (no file, line, address or message), the application version and the
 * start of the crashed run (a lower bound of the crash time, recorded when capture was armed).
 */
export type CrashClass = { kind: string; signature: string; top_symbol: string | null; app_version: string; occurred_at: string; };

/**
 * One company of the sales desk.
 */
export type CrmAccount = { norvEventRefs: NorvEventRef[] | null; recordHash: string | null; slug: string; name: string; industry: string; size: string; geo: string; parentAccount: string | null; website: string | null; hq: string | null; employees: string | null; status: string | null; icpFit: string | null; preferredLanguage: string; created: string; lastTouched: string | null; nextAction: string | null; nextActionBy: string | null; nextActionOwner?: string | null; nextActionOwnerId?: string | null; body: string; };

/**
 * A saved new company, person or deal.
 */
export type CrmClientCreated = { id: string; created: boolean; };

/**
 * The runtime's receipt of a recorded touch.
 */
export type CrmClientTouchReceipt = { touchpoint_id: string; sha8: string; record_hash: string; };

/**
 * One touch on a client: an interaction the member states, or a change of the next step.
 */
export type CrmClientTouchRequest = { touchpoint_id: string; deal_id?: string | null; kind: CrmTouchKind; channel?: CrmTouchChannel | null; occurred_at: string; summary: string; body?: string; direction?: CrmTouchDirection | null; outcome?: CrmTouchOutcome | null; evidence?: string | null; event_ref?: NorvEventRef | null; next_step?: string | null | null; next_step_by?: string | null | null; next_step_owner?: string | null | null; next_step_owner_id?: string | null | null; expected_record_hash?: string | null; };

/**
 * A sales record after a change.
 */
export type CrmClientUpdated = { record_hash: string; };

/**
 * The team's own pre-written reasons a won or lost deal is asked for, each the team's exact words.
 */
export type CrmCloseReasons = { won: string[]; lost: string[]; };

/**
 * One person of the sales desk.
 */
export type CrmContact = { norvEventRefs: NorvEventRef[] | null; recordHash: string | null; slug: string; name: string; account: string | null; title: string | null; email: string | null; phone: string | null; role: string | null; sourceRoles: string[]; crmStatus: string | null; crmSubstatus: string | null; followUpOn: string | null; created: string; preferredLanguage: string; lastTouched: string | null; nextAction: string | null; nextActionBy: string | null; nextActionOwner?: string | null; nextActionOwnerId?: string | null; body: string; };

/**
 * One deal of the sales desk.
 */
export type CrmDeal = { recordHash?: string | null; slug: string; name: string; account: string; contacts: string[]; sku: string; skuName: string; stage: string; pipelineStatus?: string | null; value: string | null; currency: string | null; probability: number | null; closeDate: string | null; source: string; introSource: string | null; icp: string; preferredLanguage: string; created: string; lastTouched: string | null; nextAction: string | null; nextActionBy: string | null; nextActionOwnerId?: string | null; lostReason: string | null; ownerId?: string | null; origin?: string | null; wonReason?: string | null; closeNote?: string | null; closedAt?: string | null; stageHistory?: CrmStageEntry[] | null; closeDatePushes?: number | null; body: string; };

/**
 * One entry of a client's activity.
 */
export type CrmHistoryItem = { id: string; channel: string | null; occurredAt: string; summary: string; body: string; accountId: string | null; contactId: string | null; dealId: string | null; leadId: string | null; direction: string | null; nextStep: string | null; nextStepBy: string | null; kind?: string | null; outcome?: string | null; previousNextStepBy?: string | null; nextStepOwner?: string | null; recordedBy?: string | null; eventRef?: NorvEventRef | null; outsideText?: string | null; recordHash?: string | null; editedAt?: string | null; editedBy?: string | null; };

/**
 * One page of a client's activity.
 */
export type CrmHistoryPage = { items: CrmHistoryItem[]; total: number; limit: number; offset: number; nextOffset: number | null; generation: string; order: string; outsideTextMarked?: boolean | null; clientOutsideText?: string | null; };

/**
 * A workspace member a next action can be given to.
 */
export type CrmMember = { id: string; name: string | null; };

/**
 * One member's saved panel.
 */
export type CrmPanel = { memberId: string; admired: string[]; savedAt: string; };

/**
 * Every saved panel of the workspace, newest first.
 */
export type CrmPanels = { panels: CrmPanel[]; };

/**
 * A saved pipeline setup: how many deals the runtime moved.
 */
export type CrmPipelineSaved = { moved: number; unresolved_count: number | null; };

/**
 * What the statuses screen saves, in the runtime's own keys: the statuses in board order, where the deals of a status it drops
 * or renames go (`moves`, by name), where the deals that show no status go when a workspace sets its first statuses
 * (`unplaced`, by stage), and the team's close reasons. Statuses left out stay as they are; the desk never removes them all.
 * Reasons left out stay as they are, and a null removes them.
 */
export type CrmPipelineSetup = { statuses?: CrmPipelineStatus[] | null; moves?: { [key: string]: string }; unplaced?: { [key: string]: string }; close_reasons?: CrmCloseReasons | null | null; };

/**
 * One of a workspace's own deal statuses: the team's exact words and the canonical stage they mean.
 */
export type CrmPipelineStatus = { name: string; stage: string; };

/**
 * One read of the workspace's sales desk.
 */
export type CrmSnapshot = { accounts: CrmAccount[]; contacts?: CrmContact[] | null; deals: CrmDeal[]; fetchedAt: string; pipeline?: CrmPipelineStatus[] | null; members?: CrmMember[] | null; viewerId?: string | null; closeReasons?: CrmCloseReasons | null; canEditPipeline?: boolean | null; viewerIsAdmin?: boolean | null; };

/**
 * One stage a deal entered: when, by which member, and the workspace's own status when it has them.
 */
export type CrmStageEntry = { at?: string | null; by?: string | null; stage: string; status?: string | null; };

export type CrmTouchChannel = "email" | "call" | "meeting" | "whatsapp" | "linkedin" | "sms" | "other" | "note";

export type CrmTouchDirection = "inbound" | "outbound";

/**
 * An interaction the member states, or a change of the client's next step.
 */
export type CrmTouchKind = "touch" | "follow_up_change";

export type CrmTouchOutcome = "reached" | "attempted";

/**
 * One supported program found on the member's PATH.
 */
export type DetectedCli = { kind: CliKind; binary: string; path: string; version: string | null; daemon_running: boolean | null; version_supported: boolean | null; minimum_version: string | null; };

/**
 * What the onboarding surface reads back from the on-device brief. Every honest "nothing was produced" ending is an outcome with a `blocked` code, not an error.
 */
export type DeviceBriefOutcome = { submitted_count: number; accepted_count: number; state: string | null; partial: boolean | null; blocked: string | null; };

/**
 * A main-thread hang report or a finalized native crash report.
 */
export type DiagnosticKind = "hang" | "crash";

/**
 * One captured hang or crash report as the inbox lists it; never its body.
 */
export type DiagnosticReport = { id: string; kind: DiagnosticKind; app_version: string | null; occurred_at: string | null; size_bytes: number; surface: string | null; scope_type: string | null; stalled_for_ms: number | null; stack_class: string | null; process_suspension: boolean | null; load_average_1m: number | null; cores: number | null; };

/**
 * The receipt of a completed export: facts the write established.
 */
export type DiagnosticsExportReceipt = { path: string; report_count: number; bytes_written: number; };

/**
 * The whole inbox: what was captured, on which builds, since when. When `unreadable` is not empty,
 * every count is a floor.
 */
export type DiagnosticsInbox = { reports: DiagnosticReport[]; total: number; hang_count: number; crash_count: number; app_versions: string[]; oldest_occurred_at: string | null; newest_occurred_at: string | null; unreadable: string[]; hang_at_cap: boolean; crash_at_cap: boolean; starved_count: number; system_count: number; };

/**
 * One meeting call the runtime discovered for the member.
 */
export type DiscoveredCall = { call_id: string; source_revision: string; provider: string; occurred_at: string; retention_expires_at: string; availability: string; automation_authorized: boolean; consent_version: string | null; };

/**
 * One server the import would register: every command is shown before Import.
 */
export type DiscoveredMcpServer = { name: string; command: string; args: string[]; };

/**
 * The state of a Workspace's document library.
 */
export type DocumentAccess = "needs_consent" | "review_required" | "paused" | "ready" | "partial";

export type DocumentCatalog = { files: DocumentEntry[]; truncated: boolean; indexedAt: number; access: DocumentAccess; grantId: string | null; roots: DocumentFolderGrant[]; policy: DocumentSourcePolicy; };

/**
 * One document in a granted folder.
 */
export type DocumentEntry = { id: string; rootId: string; relativePath: string; name: string; extension: string; kind: DocumentKind; source: string; folder: string; sizeBytes: number; modifiedAt: number; previewKind: PreviewKind; };

/**
 * A folder the member granted to a Workspace.
 */
export type DocumentFolderGrant = { id: string; name: string; location: string; path: string; source: string; sourceKind: DocumentSourceKind; status: DocumentGrantStatus; reason: string; githubRepo?: string | null; onlyOnThisMac: boolean; };

export type DocumentGrantAction = "pause" | "resume" | "remove";

/**
 * Whether a granted folder is in use.
 */
export type DocumentGrantStatus = "active" | "paused" | "unavailable";

/**
 * What kind of document a file is, from its extension.
 */
export type DocumentKind = "markdown" | "text" | "pdf" | "word" | "presentation" | "spreadsheet" | "image" | "other";

export type DocumentPolicyMode = "unrestricted" | "personal_only" | "approved_roots";

export type DocumentPreview = { kind: PreviewKind; content: string | null; mimeType: string | null; truncated: boolean; };

/**
 * One page of the documents that match a query.
 */
export type DocumentSearchPage = { files: DocumentEntry[]; totalMatched: number; catalogTruncated: boolean; access: DocumentAccess; indexedAt: number; };

/**
 * Proof that a document source's data and connection were purged.
 */
export type DocumentSourceDisconnectResult = { source: string; chunks_deleted: number; token_deleted: boolean; sync_state_deleted: boolean; config_deleted: boolean; provider_revoke_status: string; };

/**
 * Where a granted folder lives.
 */
export type DocumentSourceKind = "on_device" | "icloud" | "google_drive" | "one_drive" | "dropbox" | "network";

export type DocumentSourcePolicy = { managed: boolean; mode: DocumentPolicyMode; description: string; };

/**
 * What became of a note's save.
 */
export type DocumentWriteOutcome = "saved" | "conflict" | "read_only" | "too_large";

/**
 * One untrusted text the device must scan before the runtime composes a prompt over it.
 */
export type EdgeScanUnit = { unit_id: string; content_hash: string; text: string; };

/**
 * A proposed editorial calendar; nothing is written for it.
 */
export type EditorialCalendar = { tenant_id?: string | null; window_start?: string | null; window_end?: string | null; cadence?: string | null; slots?: EditorialCalendarSlot[]; candidates_considered?: number | null; suppressed_by_taste?: number | null; channels_ranked?: string[]; degraded?: boolean; taste_summary?: JsonValue | null; };

/**
 * One proposed slot; display text passed through.
 */
export type EditorialCalendarSlot = { date: string | null; channel: string | null; idea_ref: string | null; angle: string | null; content_format: string | null; rationale: string | null; idea_status: string | null; };

/**
 * Where the seller's Gmail stands in their own Claude.
 */
export type EmailConnection = { state: string; };

/**
 * The bearer tenant's effective guard chain, lowest order first.
 */
export type EngineeringGuardChain = { tenant_id: string; guards: TenantGuardPublic[]; };

/**
 * The committed roadmap, in committed order, with its honesty states.
 */
export type EngineeringRoadmap = { items: RoadmapItem[]; synced_at?: string | null; degrade?: RoadmapDegrade | null; truncated?: boolean; reason?: string | null; };

/**
 * The outcome of folding `merged_id` into `survivor_id`.
 */
export type EntityMergeResult = { tenant_id: string; survivor_id: string; merged_id: string; mentions_moved: number; already_merged: boolean; };

/**
 * One scored alias-merge candidate, ready to feed a merge.
 */
export type EntityMergeSuggestion = { survivor_id: string; survivor_name: string; merged_id: string; merged_name: string; confidence: number; reason: string; };

/**
 * Scored merge candidates of one entity type; company layer only.
 */
export type EntityMergeSuggestions = { tenant_id: string; entity_type: string; suggestions: EntityMergeSuggestion[]; count: number; };

/**
 * The outcome of carving mentions off an entity into a new one.
 */
export type EntitySplitResult = { tenant_id: string; new_entity_id: string; from_entity_id: string; mentions_moved: number; };

/**
 * How well an answer is grounded in its sources.
 */
export type Faithfulness = { verdict: string; unsupported_count: number; claims: FaithfulnessClaim[]; };

/**
 * One claim of an answer and whether the sources bear it out.
 */
export type FaithfulnessClaim = { claim: string; supported: boolean; source_uri: string | null; quote: string | null; };

export type FeedbackResponse = { tenant_id: string; feedback_id: string; verdict: string; accepted: boolean; stored_at: string; };

/**
 *One file the run touched, as a before/after pair.
 */
export type FileChange = { path: string; before: string | null; after: string; before_unknown: boolean; deleted: boolean; };

export type FinanceDealInput = { deal_id: string; deal_name: string; deal_type: FinanceDealType; status: FinanceDealStatus; deal_lead: string; counterparty_id: string; materiality: FinanceMateriality; target_close_date: string | null; actual_close_date: string | null; deal_size_usd: string | null; audit_evidence_attached: string[] | null; };

export type FinanceDealPage = { tenant_id: string; type: string; items: FinanceDealRecord[]; total: number; limit: number; offset: number; };

export type FinanceDealRecord = { sha8: string; frontmatter: FinanceDealInput; body: string; };

export type FinanceDealStatus = "pipeline" | "diligence" | "signing" | "closing" | "closed" | "terminated";

export type FinanceDealType = "m-and-a-buy" | "m-and-a-sell" | "financing-debt" | "financing-equity" | "joint-venture" | "divestiture" | "commercial-agreement" | "other";

export type FinanceDecisionType = "deal" | "journal-entry" | "board-pack-decision";

export type FinanceEvidenceCategory = "sox-control" | "journal-entry" | "deal" | "board-pack-decision" | "internal-audit-finding";

export type FinanceEvidenceInput = { evidence_id: string; evidence_type: FinanceEvidenceType; captured_date: string; captured_by: string; linked_to_category: FinanceEvidenceCategory; linked_to_id: string; storage_location: string; hash_sha256: string; retention_through: string; };

export type FinanceEvidencePage = { tenant_id: string; type: string; items: FinanceEvidenceRecord[]; total: number; limit: number; offset: number; };

export type FinanceEvidenceRecord = { sha8: string; frontmatter: FinanceEvidenceInput; body: string; };

export type FinanceEvidenceType = "screenshot" | "system-log" | "signed-doc" | "third-party-confirm" | "calculation-workbook" | "transcript" | "other";

export type FinanceMateriality = "non-material" | "material" | "highly-material";

export type FinancePersona = { key: string; label: string; };

export type FinancePersonas = { personas: FinancePersona[]; scopes: { [key: string]: string[] }; };

export type FinanceProvisionState = { tenant_id: string; schema_packs: string[]; active_entry_types: string[]; };

export type FinanceSoxStamp = { stamp: FinanceStamp; };

export type FinanceSpendEntryInput = { id: string; occurred_at: string; vendor: string; amount_cents: number; currency: string; persona: string; category: string | null; category_confidence: number | null; description: string | null; account_label: string | null; };

export type FinanceSpendIngestResult = { tenant_id: string; accepted: number; duplicate: number; };

export type FinanceSpendPage = { tenant_id: string; items: FinanceSpendRow[]; total: number; limit: number; offset: number; next_offset: number | null; };

export type FinanceSpendRow = { id: string; occurred_at: string; vendor: string; amount_cents: number; currency: string; persona: string; category: string | null; category_confidence: number | null; description: string | null; source: string; account_label: string | null; };

export type FinanceStamp = { decision_type: FinanceDecisionType; decision_id: string; decision_text: string; decision_owner: string; decision_date: string | null; materiality: FinanceMateriality; evidence_ids: FinanceStampedEvidence[]; control_ids: string[]; evidence_lag_days: number | null; stamp_timestamp: string; stamp_hash: string; };

export type FinanceStampedEvidence = { evidence_id: string; hash_sha256: string; };

export type FinanceWriteResult = { sha8: string; path: string; type: string; tenant_id: string; created: boolean; };

/**
 * The writing scope's voice firewall, for display; the runtime enforces it.
 */
export type Firewall = { no_em_dash?: boolean; no_exclamation?: boolean; banned_registers?: string[]; banned_phrases?: string[]; voice_name?: string | null; series_focus?: string | null; };

/**
 * One breach of the firewall found in the validated text.
 */
export type FirewallViolation = { kind: string; detail: string; count: number; };

/**
 * The onboarding brief: a typed allow-list of the runtime's reply, structured data only. A "still_filling" state carries no observations; a "ready" state carries the cited brief.
 */
export type FirstProofBrief = { tenant_id: string; state: string; produced: boolean; opened: boolean; partial: boolean | null; plain_body: string | null; observations: FirstProofObservation[]; reason: string | null; device_brief_eligible: boolean | null; };

/**
 * One grounding citation of an observation.
 */
export type FirstProofCitation = { source_path: string; excerpt: string; score: number; title: string | null; created_at: string | null; };

/**
 * One cited observation of the brief.
 */
export type FirstProofObservation = { text: string; sources: FirstProofCitation[]; };

/**
 * The outcome of marking the brief seen; `newly_marked` only on the first mark.
 */
export type FirstProofOpened = { tenant_id: string; opened: boolean; newly_marked: boolean; };

/**
 * A run of consecutive readings on the same floor.
 */
export type FloorLoop = { floor: string; length: number; start_ts: string; end_ts: string; };

/**
 * The member's floor and pattern profile, recomputed by the runtime.
 */
export type FloorProfile = { ok: boolean; total_readings: number; floor_counts?: { [key: string]: number }; band_counts?: { [key: string]: number }; unmapped?: number; dominant_floor?: string | null; loops?: FloorLoop[]; recurring_terms?: RecurringTerm[]; trend: string; window_days?: number | null; latest_entry_ts?: string | null; recent_readings?: FloorReading[]; reason?: string | null; };

/**
 * One dated reading of the sealed journal: when and on which floor, never its prose.
 */
export type FloorReading = { ts: string | null; floor: string | null; };

/**
 * The disk footprint of the application data, the managed cache and the agents' build caches, with
 * their caps and warnings. Bytes are raw byte counts.
 */
export type FootprintStatus = { app_data_bytes: number; cache_bytes: number; agent_cache_bytes: number; agent_cache_cap_bytes: number; free_disk_bytes: number | null; app_data_cap_bytes: number; cache_cap_bytes: number; app_data_warn: boolean; app_data_over_cap: boolean; cache_warn: boolean; cache_over_cap: boolean; app_data_in_cloud_sync: string | null; };

/**
 * One media-generation back end of the workspace.
 */
export type GenerationBackendStatus = { backend_key: string; vendor: string; tier: number; supported_kinds: string[]; byok_provider: string; byok_configured: boolean; };

/**
 * The stored GitHub document credential, masked; it cannot hold the token.
 */
export type GithubDocumentCredentialStatus = { source: string; connected: boolean; credential_type: string | null; account_label: string | null; token_suffix: string | null; expires_at: string | null; expired: boolean | null; github_login: string | null; viewer_github_login: string | null; viewer_linked_at: string | null; viewer_can_replace: boolean | null; viewer_can_manage: boolean | null; viewer_github_ready: boolean | null; };

/**
 * One linked Granola account as the connections page shows it.
 */
export type GranolaAccountView = { id: string; label: string; email: string | null; workspace: string | null; status: string; notes_enabled: boolean; transcripts_enabled: boolean; };

/**
 * The member's linked Granola accounts and the pending sign-in.
 */
export type GranolaAccounts = { accounts: GranolaAccountView[]; pending: GranolaPendingView | null; };

export type GranolaConnectBegin = { attempt_id: string; authorize_url: string; };

/**
 * The member's sign-in attempt that waits for the browser.
 */
export type GranolaPendingView = { attempt_id: string; phase: string; reason: string | null; };

/**
 * Coaching over the member's sealed health readings, written on their own subscription and checked by the runtime's safety gate before it is shown.
 */
export type HealthMaxCoaching = { suggestions: string; disclaimer: string; metrics_covered: string[]; total_readings: number; provider: string; degraded: boolean; safety_flags: string[]; reason: string | null; };

/**
 * The kind of record an approval is filed as.
 */
export type HomeActionableKind = "todo" | "idea" | "decision" | "crm_delta";

/**
 * One entry of the workspace's recent activity.
 */
export type HomeActivity = { cursor: string; actor: string; summary: string; detail: string; object_label: string; object_kind: string; destination: HomeDestination; resource_id: string; status: HomeActivityStatus; status_text: string; source: string; source_ref: string; group_id: string; importance: HomeImportance; occurred_at: string; };

export type HomeActivitySection = { items: HomeActivity[]; coverage: HomeCoverage; seen_state: HomeSeenState; next_cursor: string | null; unseen_count: number | null; };

export type HomeActivityStatus = "succeeded" | "failed" | "needs_action";

/**
 * One item waiting for the member's decision.
 */
export type HomeApproval = { id: string; capture_id: string; item_id: string; version: string; object_kind: ApprovalObjectKind; actionable_kind: HomeActionableKind | null; title: string; consequence: string; requester: string; owner: string; requested_at: string | null; due_at: string | null; expires_at: string | null; why_now: string; source: string; source_ref: string; allowed_actions: ApprovalAction[]; destination: HomeDestination; };

export type HomeApprovalSection = { items: HomeApproval[]; coverage: HomeCoverage; };

/**
 * One piece of evidence of the member's attendance.
 */
export type HomeAttendanceEvidence = { kind: string; source: string; observed_at: string; joined_at: string; left_at: string; };

/**
 * One row that needs the member's attention now.
 */
export type HomeAttention = { id: string; kind: AttentionKind; title: string; context: string; why_now: string; due_at: string | null; priority: number; destination: HomeDestination; resource_id: string; owner: string | null; href: string | null; };

export type HomeAttentionSection = { items: HomeAttention[]; coverage: HomeCoverage; };

/**
 * How much of the member's calendar a read covered.
 */
export type HomeCalendarScope = "primary_only" | "unknown";

export type HomeCommandCenter = { contract_version: string; tenant_id: string; principal_bound: boolean; generated_at: string; deadline_ms: number; attention: HomeAttentionSection; kpis: HomeKpiSection; approvals: HomeApprovalSection; activity: HomeActivitySection; };

/**
 * How complete one section of the Home command centre is.
 */
export type HomeCoverage = { source: string; status: HomeCoverageStatus; checked_at: string; item_count: number; has_more: boolean; warning: string | null; };

export type HomeCoverageStatus = "complete" | "partial" | "unavailable" | "hidden" | "unconfigured";

/**
 * Where a Home row leads; `external` rows lead to their `href`, `unknown` reads any newer page.
 */
export type HomeDestination = "brain" | "connect" | "chief_of_staff" | "home" | "kpi_settings" | "sales" | "external" | "unknown";

export type HomeImportance = "high" | "normal" | "low";

/**
 * One KPI tile; every reading is display text from the runtime.
 */
export type HomeKpi = { id: string; label: string; value: string; unit: string; period: string; target: string | null; direction: KpiDirection; delta: string | null; trend: KpiTrend; status: KpiStatus; status_text: string; freshness: KpiFreshness; freshness_text: string; driver: string | null; observed_at: string; source: string; destination: HomeKpiDestination; };

/**
 * One Home KPI tile of the workspace.
 */
export type HomeKpiBinding = { id: string; label: string; source?: HomeKpiSource; metric?: HomeKpiMetric; unit?: HomeKpiUnit; period?: HomeKpiPeriod; target?: string | null; direction?: HomeKpiDirection; destination?: HomeKpiDestination; };

/**
 * The Home KPI tiles of one workspace, with the runtime's revision.
 */
export type HomeKpiConfig = { tenant_id: string; revision: number; metrics: HomeKpiBinding[]; };

/**
 * The page a KPI tile leads to.
 */
export type HomeKpiDestination = "kpi_settings" | "sales" | "brain";

export type HomeKpiDirection = "higher" | "lower";

export type HomeKpiMetric = "value";

export type HomeKpiPeriod = "current" | "daily" | "weekly" | "monthly" | "quarterly";

export type HomeKpiSection = { items: HomeKpi[]; coverage: HomeCoverage; };

export type HomeKpiSource = "observation_api";

export type HomeKpiUnit = "number" | "percent" | "usd" | "cop" | "eur" | "days" | "hours";

export type HomeMeetingBrief = { tenant_id: string; items: HomeMeetingItem[]; status: string; reason: string | null; coverage: HomeMeetingCoverage | null; };

/**
 * What the meetings read covered.
 */
export type HomeMeetingCoverage = { status: string; source: string; calendar_scope: HomeCalendarScope; accounts?: CalendarAccountRead[]; fetched_at: string; window_start: string; window_end: string; returned_count: number; scanned_count: number; has_more: boolean; deadline_ms: number; warnings: string[]; };

/**
 * One meeting of the Home projection, exactly as the runtime read it.
 */
export type HomeMeetingEvent = { event_id: string; attendee_emails?: string[]; title: string; start_at: string; end_at: string; all_day: boolean; kind: string; viewer_response: string; scheduled_participation: boolean; organizer: string; html_link: string; source: string; attendance_evidence?: HomeAttendanceEvidence | null; account_id?: string; account_email?: string; calendar_id?: string; calendar_summary?: string; };

/**
 * One meeting card of the Home projection.
 */
export type HomeMeetingItem = { event: HomeMeetingEvent; context: BriefContextLine[]; context_status: string; };

export type HomeSeenState = "first_visit" | "established";

/**
 * The stored HubSpot credential, masked; it cannot hold the token.
 */
export type HubspotCredentialStatus = { source: string; connected: boolean; credential_type: string | null; account_label: string | null; token_suffix: string | null; expires_at: string | null; expired: boolean | null; };

/**
 * What the fleet import registered, skipped and read.
 */
export type ImportResult = { imported: McpServerEntry[]; skipped: SkippedServer[]; found: number; sources: string[]; };

/**
 * The pool's governance posture and the residency of each provider, for Settings.
 */
export type InferencePoolGovernance = { policy: string; allow_china_egress: boolean; allow_shared_keys: boolean; providers: ProviderResidency[]; allowed_providers: string[]; };

/**
 * The exact wire shape of one enrollment receipt.
 */
export type InstallOutDto = { item_id: string; version: string; txn_id: string | null; payout_status: string; legal_status: string; consent_manifest_ref: string | null; installed_at: string; active: boolean; };

export type InterviewAnswer = { kind: InterviewAnswerKind; text: string; };

/**
 * Which kind of interview question an answer responds to.
 */
export type InterviewAnswerKind = "time" | "people" | "dropped";

/**
 * One memory the runtime made from one answer.
 */
export type InterviewSeedMemory = { kind: InterviewAnswerKind; verbatim: string; entities: string[]; };

export type InterviewSeedResponse = { ok: boolean; sealed: boolean; skipped_all: boolean; memories: InterviewSeedMemory[]; hints: InterviewSourceHint[]; };

/**
 * A source the runtime suggests connecting next.
 */
export type InterviewSourceHint = { source_id: string; label: string; reason: string; };

/**
 * One journal entry to seal, as the interface hands it over.
 */
export type JournalEntryInput = { floor: string; ts?: string | null; body?: string; };

/**
 * The runtime's answer to one batch of journal entries.
 */
export type JournalIngestResult = { ok: boolean; received: number; stored_total: number; unmapped_floors?: string[]; };

/**
 * The settings-facing snapshot: counts, a boolean and folder names only, never a
 * filesystem path and never entry content.
 */
export type JournalSyncStatus = { enabled: boolean; last_synced_at: string | null; last_pushed: number; last_too_long: number; last_not_downloaded: number; last_cut_off: number; roots: string[]; };

/**
 * The counts of a journal run; nothing but counts and a flag crosses back.
 */
export type JournalSyncSummary = { scanned: number; changed: number; pushed: number; batches: number; too_long: number; not_downloaded: number; cut_off: number; dry_run: boolean; };

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export type KpiDirection = "higher" | "lower";

export type KpiFreshness = "current" | "stale";

export type KpiStatus = "on_track" | "at_risk" | "off_track" | "unknown";

export type KpiTrend = "up" | "down" | "flat" | "unknown";

/**
 * One widget placed on the Master board.
 */
export type LayoutInstance = { key: string; widgetId: string; size: string; };

/**
 * Freshness of the issue cache: never synced, first sync failed, healthy, or stale last-good.
 */
export type LinearCacheStatus = { synced_at: string | null; issue_count?: number; degrade: LinearDegradeStatus | null; };

/**
 * Whether a key is stored. A null mask with `configured` true is a sealed key that cannot be read.
 */
export type LinearCredentialStatus = { configured: boolean; api_key_masked: string | null; updated_at: string | null; };

/**
 * The marker of the last failed refresh.
 */
export type LinearDegradeStatus = { failure_reason: string; last_error: string; at: string; };

/**
 * The outcome of a refresh; a failed one is `ok` false, not an error.
 */
export type LinearRefreshResult = { ok: boolean; status: string; issue_count?: number; failure_reason?: string | null; };

/**
 * The Linear source's routing configuration; never the key.
 */
export type LinearSourceConfig = { enabled?: boolean; team_keys?: string[]; max_issues?: number; };

/**
 * The workspace's Linear source as the runtime reports it.
 */
export type LinearSourceStatus = { tenant_id: string; config: LinearSourceConfig | null; credential: LinearCredentialStatus; cache: LinearCacheStatus; };

/**
 * One team the key can read.
 */
export type LinearTeam = { key: string; name: string; };

/**
 * What a pasted key proves: its Linear workspace and the teams it reads. `truncated`: more teams
 * exist than were read, so a team key not listed is unverifiable rather than unreadable.
 */
export type LinearValidateKeyOutcome = { workspace_name: string; url_key: string; teams: LinearTeam[]; truncated: boolean; };

export type LoginAttentionCode = "routing_activation_failed" | "durable_state_needs_refresh";

/**
 * `login_begin` result. `authorize_url` is best-effort (empty if the child's
 * URL wasn't captured in time — the CLI's own browser-open still fires).
 */
export type LoginBeginResponse = { login_id: string; authorize_url: string; config_dir: string; };

export type LoginCleanupCode = "child_stop_failed" | "sign_out_unverified";

export type LoginFailureCode = "session_not_found" | "child_exited" | "manual_completion_rejected" | "duplicate_account" | "account_verification_failed" | "registry_update_failed";

/**
 * One typed state machine shared by automatic polling and manual completion.
 * Expected customer outcomes stay inside this tagged response; only an
 * unexpected IPC/worker failure uses the outer `Result::Err`.
 */
export type LoginFlowResponse = { status: "pending"; } | { status: "retryable"; code: LoginRetryableCode; retry_after_ms: number; } | { status: "linked"; account: ClaudeAccountView; } | { status: "linked_needs_attention"; code: LoginAttentionCode; message: string; account: ClaudeAccountView | null; } | { status: "failed"; code: LoginFailureCode; message: string; } | { status: "cleanup_required"; code: LoginCleanupCode; message: string; };

export type LoginRetryableCode = "preparing" | "completing" | "status_unavailable" | "status_unreadable" | "child_state_unavailable" | "state_changed";

/**
 * One atomic, presence-only observation for the automatic refreshes of the machine-account panels.
 * It reports no program version: presence on the cached search path is all it may learn.
 */
export type MachineAccountCliSnapshot = { claude_cli: ClaudeCliStatus; ambient_accounts: AmbientCliAccountView[]; };

/**
 * Whether this workspace's machine subscription is signed in, from the cheap checks only (the scope and a
 * local read of the session identity, no network). A run still proves its capability before it calls.
 */
export type MachineSubscriptionPlaneStatus = "signed_in" | "needs_sign_in" | "scope_denied";

/**
 * One relocated (or restored) piece of a vault's machinery.
 */
export type MachineryMove = { kind: string; vault_rel: string; target: string; mode: string; };

/**
 * Whether the managed Python for tool servers is present.
 */
export type ManagedRuntimeStatus = { ready: boolean; };

/**
 * A workspace's deterministic growth brief, as the runtime computed it.
 */
export type MarketingAnalyticsBrief = { tenant_id: string | null; generated_at: string | null; previous_generated_at: string | null; lookback_days: number | null; sources?: AnalyticsBriefSource[]; metrics?: AnalyticsBriefMetric[]; flagged?: AnalyticsBriefMetric[]; degraded?: boolean; flag_threshold_pct: number | null; proposed_channel_performance?: AnalyticsProposedChannelPerformance[]; youtube: AnalyticsBriefYouTube | null; };

/**
 * One workspace's marketing configuration; a save merges into it.
 */
export type MarketingConfig = { enabled?: boolean; channels?: string[]; cadence?: string; default_platforms?: string[]; window_days?: number; max_slots?: number; scheduler?: string; seat_requested_at?: string | null; metricool_brand_id?: string | null; };

/**
 * The ranking of one company scope, in the personal ranking's shape so the two merge.
 */
export type MasterPrioritiesResponse = { ok: boolean; priorities: PriorityItem[]; total: number; reason: string | null; learned_weights?: { [key: string]: number }; };

/**
 * The gauge of the Master view's stream consumer: how many per-tenant streams are live, the most
 * recent activity across them, and the fixed fan-out cap, so that a stuck stream or one that never
 * connects can be seen instead of failing silently.
 */
export type MasterStreamStatus = { open_stream_count: number; cap: number; last_event_at_ms: number | null; streams: StreamStatus[]; };

/**
 * One launch a team approved: exact command, arguments, folder and variable names.
 */
export type McpAllowlistEntry = { command: string; args: string[]; cwd: string | null; env_keys: string[]; };

export type McpConfig = { name: string; command: string; args?: string[]; cwd?: string | null; env?: { [key: string]: string }; catalog_id?: string | null; };

/**
 * The tool-server (MCP) memory of this application against its budget.
 */
export type McpFootprint = { process_count: number; rss_bytes: number; rss_budget_bytes: number; warn: boolean; over_budget: boolean; orphan_count: number; by_signature: McpSignature[]; };

/**
 * One team scope that governs tool-server registration here.
 */
export type McpGovernanceScope = { scope_id: string; scope_label: string; state: string; allowed: McpAllowlistEntry[]; };

/**
 * The tool-server governance of this machine.
 */
export type McpGovernanceView = { governed: boolean; unresolved: boolean; scopes: McpGovernanceScope[]; };

/**
 * A size or error threshold the host crossed during this run.
 */
export type McpScaleTrigger = { reason: string; server_name: string | null; value: number; };

/**
 * One stored tool server joined with its live state.
 */
export type McpServerEntry = { name: string; command: string; args: string[]; cwd: string | null; transport: McpTransportKind; endpoint: string | null; tenant_id: string | null; env_keys: string[]; connected: boolean; tools: McpToolInfo[]; error: string | null; catalog_id: string | null; };

/**
 * One server's figures since the application started.
 */
export type McpServerUsage = { server_id: string; server_name: string; tool_count: number; calls: number; errors: number; avg_latency_ms: number; max_latency_ms: number; tools: McpToolUsage[]; };

/**
 * One group of tool-server processes: its signature, count and resident memory.
 */
export type McpSignature = { signature: string; count: number; rss_bytes: number; };

/**
 * One tool a tool server offers.
 */
export type McpToolInfo = { name: string; description: string; input_schema: string; };

/**
 * One called tool of a server.
 */
export type McpToolUsage = { tool: string; calls: number; errors: number; avg_latency_ms: number; max_latency_ms: number; };

/**
 * How a stored tool server is reached.
 */
export type McpTransportKind = "stdio" | "superhuman_docs";

/**
 * The tool servers' usage since the application started.
 */
export type McpUsageStats = { registered_server_count: number; total_calls: number; total_errors: number; servers: McpServerUsage[]; scale_triggers: McpScaleTrigger[]; };

/**
 * The runtime's receipt for an uploaded asset; posts name it by media_id.
 */
export type MediaAsset = { media_id: string; kind: PublishMediaKind; content_type: string; bytes: number; public_url: string; created_at: string; };

export type ModelPreset = { id: string; title: string; system_prompt: string; bound_tool_ids: string[]; knowledge_source_ids: string[]; model_id: string; model_params: JsonValue; version: number; is_builtin: boolean; created_at: string; updated_at: string; };

/**
 * The body of a new custom preset.
 */
export type ModelPresetCreateInput = { id: string; title: string; system_prompt: string; bound_tool_ids?: string[] | null; knowledge_source_ids?: string[] | null; model_id: string; model_params?: JsonValue | null; };

/**
 * A partial update of a preset: every field is optional and nullable.
 */
export type ModelPresetUpdateInput = { title?: string | null; system_prompt?: string | null; bound_tool_ids?: string[] | null; knowledge_source_ids?: string[] | null; model_id?: string | null; model_params?: JsonValue | null; };

/**
 * What a run carried out by a member program reports beside its steps (the `native` key of
 * `AgentRunResult`).
 */
export type NativeOutcome = { engine: AgentEngine; session_id: string | null; usage_limit: boolean; };

/**
 * Continue a thread's native session instead of starting a new one.
 */
export type NativeResume = { engine: AgentEngine; session_id: string; message: string; };

/**
 * One reference from a sales client to an event of an event connection.
 */
export type NorvEventRef = { connection_id: string; client_event_id: string; };

/**
 * What a sync of the folder would take in; nothing is read or sent.
 */
export type NotesFolderPreview = { notes: number; skipped: number; };

/**
 * The notes folder of a personal brain as the settings show it: no path, only the folder's name.
 */
export type NotesFolderStatus = { enabled: boolean; locked: boolean; folder: string | null; last_synced_at: string | null; notes_sent: number; removable: boolean; };

/**
 * One proposed operating rule; a proposal only, written nowhere.
 */
export type OperatingRuleCandidate = { id: string; title: string; rule: string; rationale: string; source_quote: string; confidence: number; };

/**
 * Whether an agent run carries the organisation's operating-rules block.
 */
export type OperatingRulesMode = "on" | "off";

/**
 * The operating-rules block a run would carry, exactly as its prompt carries it. Three states:
 * carried (`block` set), switched off (`block` and `oversizeBytes` null) and refused for size
 * (`block` null, `oversizeBytes` set).
 */
export type OperatingRulesView = { block: string | null; ruleCount: number; totalRules: number; bytes: number; budgetBytes: number; oversizeBytes: number | null; };

/**
 * One operations pass over the captured corpus: candidates only.
 */
export type OperationsBundle = { tenant_id: string; window_start: string; window_end: string; capture_count: number; summary: string; rules: OperatingRuleCandidate[]; citations?: OpsCitation[]; degraded: boolean; };

/**
 * A quote from the tenant's corpus and the rule it grounds.
 */
export type OpsCitation = { source_quote: string; rule: string; };

/**
 * One call account the member linked.
 */
export type OwnCallAccount = { association_rules: CallAssociationRule[] | null; source: string; account_id: string; label: string; provider_connected: boolean; projection_authorized: boolean; grant_id: string | null; consent_version: string | null; destination_connection_id: string | null; reason: string | null; };

/**
 * The member's own call connections and the consent on offer.
 */
export type OwnCallConnections = { revision: number; consent_version: string; disclosure: string; disclosure_es?: string | null; destination_connection_id: string | null; client_history_consent?: OwnCallConsentOffer | null; items: OwnCallAccount[]; };

/**
 * The history-only consent the runtime offers a workspace with no events platform: the same
 * authorization without the linked-event clause, with its texts in English and Spanish.
 */
export type OwnCallConsentOffer = { consent_version: string; disclosure: string; disclosure_es: string; destination_connection_id: string; };

/**
 * Which surface reported the first paint: the application itself, or the root error card. Both mean the
 * window is not blank; they are opposite diagnoses.
 */
export type PaintedSurface = "app" | "root_error";

/**
 * One grounding citation of a pass: the journal entry it drew on.
 */
export type PassCitation = { ref: string; floor: string; ts?: string | null; };

/**
 * What passkey recovery answers; the recovered credential goes to the keyring, not here.
 */
export type PasskeyRecoverResponse = { unlocked: boolean; };

/**
 * What passkey recovery setup answers: public fields only, never the PRF secret or the envelope.
 */
export type PasskeyRecoverySetupResponse = { passkey_credential_id: string; has_passkey_recovery: boolean; };

/**
 * A deep-link navigation waiting for the interface to confirm it.
 */
export type PendingDeepLinkNavEntry = { generation: string; path: string; };

/**
 * Whether a pending login is adding a new rotation slot or repairing one that
 * already exists. Stored with the native session so an eligible panel can
 * adopt the exact flow after navigation/remount.
 */
export type PendingLoginMode = "add" | "reauth";

/**
 * Honest lifecycle state exposed by `claude_accounts_pending_login`.
 */
export type PendingLoginPhase = "preparing" | "awaiting_code" | "completing" | "cleanup_required";

/**
 * At most one view exists because `PendingLogins` enforces one global native
 * OAuth child. `begin` is unavailable only while the child is still preparing.
 */
export type PendingLoginView = { login_id: string; mode: PendingLoginMode; phase: PendingLoginPhase; begin: LoginBeginResponse | null; };

/**
 * The outcome of one person-routed sync (completed or failed) and its counts.
 */
export type PersonRoutedSyncResult = { tenant_id: string; source: string; status: string; account_count: number; items_fetched: number; chunks_upserted: number; review_count: number; };

/**
 * A test on an item: a kind (domain, folder, thread_participant, label,
 * attendee) and its value.
 */
export type PersonRoutingPredicate = { kind: string; value: string; };

/**
 * How many items one rule of one account routed, and when it last did.
 */
export type PersonRoutingReceipt = { source: string; account_id: string; account_label: string; rule_id: string; predicate_kind: string; predicate_value: string; item_count: number; last_routed_at: string; };

/**
 * The routing receipts of one workspace.
 */
export type PersonRoutingReceipts = { tenant_id: string; receipts: PersonRoutingReceipt[]; };

/**
 * An item of the account that no rule routed, with hints for a rule.
 */
export type PersonRoutingReviewItem = { id: string; source: string; account_id: string; source_id: string; title: string; author: string | null; labels: string[]; hints: { [key: string]: string[] }; reason: string; first_seen_at: string; last_seen_at: string; };

/**
 * One stored rule: items matching the predicate go to the target workspace.
 */
export type PersonRoutingRule = { id: string; predicate: PersonRoutingPredicate; target_tenant_id: string; created_at: string; created_by: string; };

/**
 * A rule as the member submits it; `id` only for a rule already stored.
 */
export type PersonRoutingRuleDraft = { id?: string | null; predicate: PersonRoutingPredicate; target_tenant_id: string; };

/**
 * The whole person routing of one connected account: rules and review queue.
 */
export type PersonRoutingState = { version: number; revision: number; person_id: string; source: string; account_id: string; account_label: string; rules: PersonRoutingRule[]; review_queue: PersonRoutingReviewItem[]; };

/**
 * A workspace a rule may route to (kind workspace or personal).
 */
export type PersonRoutingTarget = { tenant_id: string; name: string; kind: string; };

/**
 * Every workspace a rule may route to, in the runtime's order.
 */
export type PersonRoutingTargets = { targets: PersonRoutingTarget[]; };

/**
 * The owner-only health of a personal brain, as the runtime judged it.
 */
export type PersonalBrainHealth = { state: string; last_updated_at: string | null; };

export type PersonalBrief = { tenant_id: string; items: PersonalBriefItem[]; status: string; reason: string | null; failure?: CalendarFailure | null; personal_context_available: boolean; coverage?: CalendarDayCoverage | null; capped?: boolean; };

/**
 * One meeting of the daily brief with its brain context.
 */
export type PersonalBriefItem = { event: BriefEvent; context: BriefContextLine[]; };

/**
 * Whether this device holds the tenant's sealing credential, and if not, why not. A yes-or-no answer
 * would fold an unreadable keyring into "no credential" and send a sealed workspace down the wrong path.
 */
export type PersonalCredentialProbe = "attached" | "absent" | "unreadable";

/**
 * The runtime's answer to enabling, completed by this device.
 */
export type PersonalEnableResponse = { personal_scope_id: string; provisioned: boolean; reactivated: boolean; bearer_minted?: boolean; bearer_mint_error?: string | null; };

export type PersonalFinanceAccount = { id: string; label: string; kind: PersonalFinanceAccountKind; currency: string; balance: string; as_of: string; };

export type PersonalFinanceAccountInput = { label: string; kind: PersonalFinanceAccountKind; currency: string; balance: string; as_of: string; };

export type PersonalFinanceAccountKind = "asset" | "liability";

/**
 * Closed wire codes only: runtime bodies and credentials never become errors.
 */
export type PersonalFinanceError = "finance_stale_revision" | "finance_mutation_id_reused" | "finance_store_unavailable" | "finance_store_corrupt" | "finance_account_limit" | "finance_revision_limit" | "personal_recovery_setup_required" | "personal_unlock_required" | "personal_sign_in_required" | "personal_recover_key_required" | "personal_access_denied" | "personal_scope_required" | "finance_invalid_request" | "finance_response_invalid" | "finance_service_unavailable" | "finance_scope_mismatch";

export type PersonalFinanceMutationInput = { expected_revision: number; mutation_id: string; };

export type PersonalFinanceMutationResult = { tenant_id: string; revision: number; accounts: PersonalFinanceAccount[]; replayed: boolean; };

export type PersonalFinancePutInput = { expected_revision: number; mutation_id: string; account: PersonalFinanceAccountInput; };

export type PersonalFinanceSnapshot = { tenant_id: string; revision: number; accounts: PersonalFinanceAccount[]; };

/**
 * The member's structured goals.
 */
export type PersonalGoalsResponse = { ok: boolean; goals: PriorityGoal[]; };

/**
 * The runtime's answer to the backup attestation; it carries no secret.
 */
export type PersonalKeyBackupResponse = { personal_key_backup_confirmed: boolean; };

/**
 * What a personal close-out memory records.
 */
export type PersonalMemoryRecordType = "fact" | "decision" | "outcome";

/**
 * The answer of a personal memory write.
 */
export type PersonalMemoryWriteResult = { ok: boolean; id: string; created: boolean; };

/**
 * The grounded output of one personal pass over the member's own journal.
 */
export type PersonalPass = { ok: boolean; kind: string; text: string; voice_warnings?: string[]; citations?: PassCitation[]; degraded?: boolean; reason?: string | null; };

/**
 * The runtime's ranking of the member's personal priorities.
 */
export type PersonalPrioritiesResponse = { ok: boolean; priorities: PriorityItem[]; total: number; reason: string | null; learned_weights?: { [key: string]: number }; };

/**
 * The three-way answer of personal_provisioning_hint: a brain to offer, positively nothing to offer, or
 * a read that could not decide.
 */
export type PersonalProvisioningHint = { status: "enrollable"; hint: PersonalReconnectHint; personal_access_mode: string | null; } | { status: "absent"; } | { status: "unknown"; };

/**
 * The personal brain on this machine that the sign-in door offers to reconnect.
 */
export type PersonalReconnectHint = { tenant_id: string; label: string; };

/**
 * The runtime's answer to setting up recovery; both fields are shown to the owner exactly once.
 */
export type PersonalRecoverySetupResponse = { personal_recovery_code: string; personal_recovery_disclosure: string; };

/**
 * The runtime's answer on whether a personal child workspace exists.
 */
export type PersonalStatusResponse = { provisioned: boolean; personal_scope_id: string | null; };

/**
 * The saved thread list of a private workspace.
 */
export type PersonalThreadSnapshotReadResult = { ok: boolean; threads_json: JsonValue | null; };

/**
 * The answer of a thread snapshot write.
 */
export type PersonalThreadSnapshotWriteResult = { ok: boolean; };

/**
 * The to-dos of a personal brain, newest first.
 */
export type PersonalTodosResponse = { ok: boolean; todos?: TodoItem[]; };

/**
 * The offer for one category: its primary route and the one fallback.
 */
export type Preset = { category: PresetCategory; label: string; primary: PresetRoute | null; fallback: PresetRoute | null; };

/**
 * A routing category; each has a primary and an optional fallback route.
 */
export type PresetCategory = "cheap-and-fast" | "judgment" | "strategy" | "code" | "vision" | "image" | "privacy";

/**
 * The answer of GET "/model-presets".
 */
export type PresetList = { presets: ModelPreset[]; };

/**
 * One way to run a call: provider, program, model, why, and the key it needs.
 */
export type PresetRoute = { provider: string; cli: CliKind | null; model: string; reason: string; requires_api_key: string | null; };

/**
 * The form of a document preview's content.
 */
export type PreviewKind = "markdown" | "text" | "pdf" | "image" | "extracted_text" | "extracted_markdown" | "native_only";

export type PrincipalAccountSummary = { id: string; provider: string; label: string; key_masked: string; created_at: string; last_used_at: string | null; granted_workspaces: string[]; grant_schema_version: number; grant_revision: number; origin_workspace_id: string; };

/**
 * The keys the member holds as a principal, across workspaces.
 */
export type PrincipalAccountsResponse = { accounts: PrincipalAccountSummary[]; };

/**
 * One earlier turn of a work thread.
 */
export type PriorHistoryEntry = { kind: "action"; tool: string; input: string; observation: string; } | { kind: "answer"; text: string; };

/**
 * One structured goal that lifts matching priorities.
 */
export type PriorityGoal = { id: string; label: string; terms: string[]; scope: string | null; weight: number; active: boolean; };

/**
 * One ranked priority.
 */
export type PriorityItem = { id: string; text: string; scope: string; source: string; why_line: string; applied: string[]; score: number; pinned: boolean; };

/**
 * What a proposal pass wrote, dropped as ungrounded and weighed.
 */
export type ProposeIdeasReceipt = { written?: ProposedIdea[]; dropped_ungrounded?: number; considered?: number; };

/**
 * What Brisel is asked to propose.
 */
export type ProposeIdeasRequest = { platforms?: string[]; count: number; focus?: string | null; };

/**
 * A decision the pass proposes; the member may confirm it.
 */
export type ProposedDecision = { title: string; rationale: string; };

/**
 * One idea the runtime actually wrote.
 */
export type ProposedIdea = { sha8: string; angle: string; content_format: string; platforms?: string[]; why_good: string | null; created?: boolean; };

/**
 * Where one provider's traffic egresses and whether the active policy permits it.
 */
export type ProviderResidency = { provider: string; egress: string; permitted: boolean; };

export type ProviderStatus = { accounts: AccountSummary[]; default_account_id: string | null; };

/**
 * The published part of a fix plan: exactly these five fields, nothing of the private issue.
 */
export type PublicPlanDto = { plan_id: string; title: string; public_plan_block: string; surface: string | null; difficulty: string | null; };

/**
 * The approval of one exact row revision under one policy revision.
 */
export type PublishApprovalReceipt = { reviewer_user_id: string; reviewed_at: string; row_revision: number; policy_revision: number; snapshot_sha256: string; };

/**
 * One platform's credential state; never the credential itself.
 */
export type PublishCredentialStatus = { configured?: boolean; kind: string | null; account_id: string | null; username: string | null; masked: string | null; expires_at: string | null; state: string; };

/**
 * The credential state of each publishing platform, keyed by platform.
 */
export type PublishCredentials = { platforms: { [key: string]: PublishCredentialStatus }; };

/**
 * One attached asset of a row.
 */
export type PublishMedia = { media_id: string; kind: PublishMediaKind; public_url: string; sha256: string | null; bytes: number | null; };

/**
 * An attached asset's kind.
 */
export type PublishMediaKind = "image" | "video";

/**
 * The whole queue with the review policy and the recent counts.
 */
export type PublishQueueResponse = { rows: PublishRow[]; review_policy: PublishReviewPolicy; published_count?: number; failed_count?: number; window_days: number; };

/**
 * The rejection of one exact row revision, with the reviewer's note.
 */
export type PublishRejectionReceipt = { reviewer_user_id: string; rejected_at: string; row_revision: number; note: string; };

/**
 * The connected account a post goes out through.
 */
export type PublishReviewAccount = { account_id: string; kind: PublishReviewAccountKind; username: string | null; };

/**
 * How the publishing account is connected.
 */
export type PublishReviewAccountKind = "instagram_login" | "page_token";

/**
 * The member the runtime sees behind the bearer.
 */
export type PublishReviewCurrentUser = { user_id: string; can_configure: boolean; can_review: boolean; };

/**
 * Approve the exact row/policy revisions, persisted account and date shown.
 * The server compares them atomically; approval never edits the post.
 */
export type PublishReviewDecisionBody = { expected_revision: number; expected_policy_revision: number; account_id: string; scheduled_at: string; };

/**
 * A workspace member with their role.
 */
export type PublishReviewMember = { user_id: string; role: string; };

/**
 * The review mode: one approval by any designated reviewer.
 */
export type PublishReviewMode = "any_one";

/**
 * Read the current workspace's shared review policy and real member IDs.
 */
export type PublishReviewPolicy = { revision: number; mode: PublishReviewMode; configured: boolean; reviewer_user_ids: string[]; members: PublishReviewMember[]; current_user: PublishReviewCurrentUser; reason: string | null; };

/**
 * Only a current signed-in workspace admin may replace the reviewer IDs.
 */
export type PublishReviewPolicyChange = { expected_revision: number; reviewer_user_ids: string[]; };

/**
 * Reject an exact reviewed revision.
 */
export type PublishReviewRejectBody = { expected_revision: number; expected_policy_revision: number; note: string; };

/**
 * Where a queue row stands in review.
 */
export type PublishReviewStatus = "pending" | "approved" | "rejected" | "invalidated";

/**
 * One row of the workspace's publish queue.
 */
export type PublishRow = { id: string; revision: number; account: PublishReviewAccount | null; review_status: PublishReviewStatus; approval: PublishApprovalReceipt | null; rejection: PublishRejectionReceipt | null; current_user: PublishRowCapabilities; status: PublishRowStatus; platform: string; caption: string; media: PublishMedia[]; scheduled_at: string | null; created_at: string; updated_at: string; published_at: string | null; platform_post_id: string | null; post_url: string | null; retries?: number; last_error: string | null; source: string | null; };

/**
 * What the signed-in member may do with this row, as the runtime decided.
 */
export type PublishRowCapabilities = { can_approve: boolean; can_reject: boolean; can_edit: boolean; reason: string | null; };

/**
 * An effective edit returns the post to held and invalidates approval.
 */
export type PublishRowChange = { expected_revision: number; account_id?: string | null; caption?: string | null; media_ids?: string[] | null; scheduled_at?: string | null; };

/**
 * Prepare a nonpublishing post. Creating it is not approval.
 */
export type PublishRowCreate = { account_id?: string | null; platform: string; caption: string; media_ids?: string[]; scheduled_at?: string | null; source?: string | null; };

/**
 * Where a queue row stands in its lifecycle.
 */
export type PublishRowStatus = "held" | "queued" | "publishing" | "published" | "failed" | "deleted";

/**
 * What the climate is normally like across one span of dates in one city; never a forecast.
 */
export type RangeNormals = { city: string; country: string; period: string; start: string; end: string; days: number; high_c?: number | null; low_c?: number | null; high_c_spread_c?: number | null; precip_mm?: number | null; wet_days?: number | null; temperature_station?: ClimateStation | null; precipitation_station?: ClimateStation | null; };

/**
 * A per-run effort dial: the --effort word, or a per-turn token budget on API routes.
 */
export type ReasoningEffort = "auto" | "low" | "medium" | "high" | "xhigh" | "max";

/**
 * A term that recurs in the sealed journal prose.
 */
export type RecurringTerm = { term: string; count: number; };

/**
 * What a vault machinery relocation or rollback did, or why it refused.
 */
export type RelocationReport = { dry_run: boolean; vault: string; sidecar: string; slug: string; moves: MachineryMove[]; git_pointer: boolean; refused_reason: string | null; };

/**
 * The values that resolving a preset renders into its dynamic variables.
 */
export type ResolveContext = { user_name?: string | null; user_groups?: string[] | null; extra_variables: { [key: string]: string }; };

/**
 * A preset rendered at invocation time.
 */
export type ResolvedPreset = { preset_id: string; version: number; system_prompt_rendered: string; bound_tool_ids: string[]; knowledge_source_ids: string[]; model_id: string; model_params: JsonValue; resolved_at: string; };

/**
 * A source the answer cites.
 */
export type RetrievalCitation = { chunk_id: string; source_type: string; source_uri: string; timestamp: string; snippet: string; confidence: number; };

/**
 * A chunk retrieval found for the question.
 */
export type RetrievalContextChunk = { chunk_id: string; source_uri: string; snippet: string; confidence: number; heading: string | null; start_line: number; end_line: number; body?: string | null; };

/**
 * A grounded answer of the brain with its citations and retrieved context.
 */
export type RetrievalResponse = { answer: string | null; citations: RetrievalCitation[]; latency_ms: number; model_used: string; prompt_used: string; retrieved_context: RetrievalContextChunk[]; reason: string | null; tenant_id: string; query: string; degraded?: boolean; needs_edge_scan?: EdgeScanUnit[]; faithfulness?: Faithfulness | null; synthesis_prompt?: SynthesisPrompt | null; faithfulness_mode?: string | null; sensitivity_prompt?: SensitivityPrompt | null; };

/**
 * The last refresh failure of a degraded roadmap source.
 */
export type RoadmapDegrade = { failure_reason: string; last_error: string; at: string; };

/**
 * One committed build item, field for field the runtime's.
 */
export type RoadmapItem = { identifier: string; title: string; url: string | null; priority: number; priority_label: string; state_name: string | null; state_type: string | null; team_key: string | null; due_date: string | null; updated_at: string | null; rank: number; };

/**
 * One durable, content-free record that a rollback happened, drained by the restored application:
 * an outcome, the versions and a time, no paths and no user data.
 */
export type RollbackEvent = { outcome: string; trigger: string; failed_version: string; restored_version: string; error: string | null; occurred_at: string; };

/**
 * One gathering of the team room.
 */
export type RoomGatheringDto = { gathering_id: string; title: string; status: string; created_at: string; last_activity_at: string; };

export type RoomGatheringsResponse = { tenant_id: string; room_available: boolean; gatherings: RoomGatheringDto[]; };

/**
 * One message of the team room.
 */
export type RoomMessageDto = { message_id: string; gathering_id: string; author_id: string; author_kind: string; body: string; parent_id: string | null; created_at: string; };

/**
 * One page of a gathering's messages.
 */
export type RoomMessagesResponse = { tenant_id: string; room_available: boolean; gathering_id: string; messages: RoomMessageDto[]; next_before: string | null; };

export type RoomPostResponse = { tenant_id: string; message: RoomMessageDto; };

/**
 * One actor present in the room.
 */
export type RoomPresenceDto = { actor_id: string; actor_kind: string; last_seen_at: string; };

export type RoomPresenceResponse = { tenant_id: string; room_available: boolean; present: RoomPresenceDto[]; };

/**
 * The interface's router configuration: one choice per routing category.
 */
export type RouterConfig = { version: number; provider_choices: { [key: string]: ChoiceMode }; updated_utc: string; };

/**
 * One routed text call as the interface asks for it.
 */
export type RouterInvokeRequest = { tenant_id?: string | null; category: PresetCategory; system: string; user: string; api_keys?: { [key: string]: string }; max_tokens?: number | null; model_override?: string | null; effort?: ReasoningEffort; account_id?: string | null; provider_override?: string | null; };

/**
 * The answer of one routed text call.
 */
export type RouterInvokeResponse = { text: string; provider: string; model_used: string; latency_ms: number; used_fallback: boolean; };

/**
 * The detected programs and the seven routing presets built against them.
 */
export type RouterPresets = { detected: DetectedCli[]; presets: Preset[]; needs_api_key_fallback: boolean; };

/**
 * One scope's refresh outcome as the Master view sees it; it never carries a token.
 * The Master view still shows its reconnect prompt for `no_session` and `missing_bearer`.
 */
export type ScopeRefreshResult = { tenant_id: string; outcome: string; detail: string | null; };

/**
 * The batched Master summary of one scope. Each leg is the record its own command answers; a
 * withheld leg is null and named in `redactions`.
 */
export type ScopeSummary = { tenant_id: string; authority: string; stats: AdminRetrievalStats | null; recent_activity: AuditLogRecent | null; facts: TenantFactSummary | null; brain_health: PersonalBrainHealth | null; redactions: string[]; };

/**
 * How widely an agent run's recall searches: 3, 6 or 12 citations.
 */
export type SearchWidth = "narrow" | "balanced" | "wide";

/**
 * Booking state per bookable item of a leg; each unknown unless the file says.
 */
export type SegmentBooking = { flights: BookingState; accommodation: BookingState; activities: BookingState; };

/**
 * The runtime's sensitivity-classifier prompt of a probe round.
 */
export type SensitivityPrompt = { system: string; max_input_chars: number; };

/**
 * The session as the interface sees it; it never holds the access token or the refresh token.
 */
export type SessionSummary = { user_id: string; email: string; organization_id: string; expires_at: number; first_name: string | null; };

export type ShellStubOutput = { stdout: string; stderr: string; status: number; };

/**
 * A branch and a commit that exist only on this machine.
 */
export type ShipCommit = { branch: string; sha: string; };

/**
 * The outbound half: the branch pushed and the pull request, or the link to open it.
 */
export type ShipPublish = { branch: string; pushed: boolean; pr_url: string | null; compare_url: string | null; note: string | null; };

/**
 * What the member's repository looks like now; read-only.
 */
export type ShipStatus = { is_repo: boolean; branch: string | null; remote_url: string | null; repo_root: string | null; ahead: number | null; behind: number | null; };

/**
 * The answer of a sign-in begin: the hosted sign-in URL the interface opens in the system browser,
 * and the state under which the attempt waits; the deep-link callback completes the flow.
 */
export type SignInBeginResponse = { authorize_url: string; state: string; };

/**
 * Whether the person signed in on this machine can still save and run in a company workspace. Reads keep
 * working after a sign-in lapses (each workspace renews its own bearer), so only a write or a run would
 * otherwise reveal the lapse; this state is the same renewal they make, asked for in advance.
 */
export type SignInState = "signed_in" | "lapsed" | "unknown";

/**
 * One server or file the import refused, with why.
 */
export type SkippedServer = { name: string; source: string; reason: string; };

/**
 * The workspace's bring-your-own keys: per provider id, its key accounts and its default account.
 */
export type StatusResponse = { providers: { [key: string]: ProviderStatus }; };

/**
 * Why a run stopped.
 */
export type StopReason = "completed" | "max_steps" | "model_error" | "source_error" | "cancelled" | "stuck";

/**
 * Why the runtime closed a tenant's activity stream for good. Matched as a whole value, never as a
 * substring: a reason the runtime adds later is a change on both sides.
 */
export type StreamClosedReason = "tenant_unavailable";

/**
 * The gauge of one tenant's live activity stream.
 */
export type StreamStatus = { tenant_id: string; connected: boolean; last_event_at_ms: number | null; events_seen: number; closed_reason: StreamClosedReason | null; };

/**
 * The exact turns the runtime composed for a deferred synthesis.
 */
export type SynthesisPrompt = { system: string; user: string; };

export type TeamAdminConnectorPermission = { source: string; company_layer_enabled: boolean; personal_layer_enabled: boolean; allowed_scopes: string[]; blocked_scopes: string[]; admin_notes: string | null; };

export type TeamAdminInvite = { email: string; role: string; };

/**
 * The Team setup wizard's answers.
 */
export type TeamAdminSetupInput = { logo_data_url?: string | null; dark_logo_data_url?: string | null; company_name: string; tenant_id: string; invites: TeamAdminInvite[]; connector_permissions: TeamAdminConnectorPermission[]; audit_log_retention_days: number; hosted_inference_enabled: boolean; };

/**
 * A Team workspace created with its founder seated as an active admin.
 */
export type TeamAdminSetupResponse = { tenant_id: string; tenant_name: string; token_stored: boolean; member_count: number; connectors_configured: string[]; audit_log_retention_days: number; hosted_inference_enabled: boolean; sync_window_minutes: number; owner_user_id: string; };

/**
 * The server's verdict on a new invitation.
 */
export type TeamInvitationOutcome = { state: string; reused: boolean; expires_at: string | null; };

/**
 * One KPI as the runtime resolved it.
 */
export type TeamKpiReading = { name?: string; metric?: string; status?: string; value: number | null; unit: string | null; source: string | null; as_of: string | null; detail: string | null; };

/**
 * The marketing team's roles, holders and KPIs.
 */
export type TeamKpiView = { team?: string; generated_at?: string | null; roles?: TeamRoleView[]; };

/**
 * One seat of a Team workspace's roster, active and removed seats alike.
 */
export type TeamMemberRow = { user_id: string; role: string; status?: string; email?: string | null; name?: string | null; teammates?: string[] | null; };

/**
 * One invitation still waiting on its recipient.
 */
export type TeamPendingInvitation = { id: string; email: string; expires_at: string | null; created_at: string | null; role: string; teammates: string[] | null; };

/**
 * One role on the team; a null holder is an open role.
 */
export type TeamRoleView = { role?: string; holder: string | null; reports_to: string | null; kpis?: TeamKpiReading[]; };

/**
 * Whether usage telemetry uploads, when it last synced, how many model-call rows wait,
 * and the last failure.
 */
export type TelemetryStatus = { enabled: boolean; last_synced_at: string | null; pending: number; last_error: string | null; };

/**
 * The member-visible size of one scope's knowledge and the state of its private layer.
 */
export type TenantFactSummary = { tenant_id: string; fact_count: number; chunk_count: number; has_personal_recovery: boolean | null; personal_key_backup_confirmed: boolean | null; has_passkey_recovery: boolean | null; inference_path_resolvable: boolean | null; corpus_at_floor: boolean | null; };

/**
 * One guard of the tenant's effective chain, the customer-safe projection.
 */
export type TenantGuardPublic = { name: string; description: string; enabled: boolean; order: number; builtin: boolean; };

/**
 * One workspace known on this device; it never carries the bearer.
 */
export type TenantSummary = { tenant_id: string; label: string; created_at: string; is_active: boolean; purpose: string | null; is_default_personal: boolean | null; personal_access_mode: string | null; personal_account_email: string | null; };

/**
 * A chat thread's own checkout of its repository.
 */
export type ThreadWorktree = { repo: string; folder: string; root: string; path: string; branch: string; };

/**
 * What a release did with a thread's checkout.
 */
export type ThreadWorktreeRelease = { removed: boolean; kept_because: string | null; };

/**
 * The answer of adding a to-do.
 */
export type TodoAddResult = { ok: boolean; id: string; };

/**
 * One hand-added to-do, as the runtime keeps it.
 */
export type TodoItem = { id: string; text: string; priority: number; created_ts: number; };

/**
 * The member's research on one city of one trip.
 */
export type TripCityDossier = { file: string; trip: string; city: string; last_updated: string | null; shelves: TripDossierShelf[]; };

/**
 * Where a place is, exactly as its source recorded it.
 */
export type TripCoordinate = { lat: number; lon: number; };

/**
 * An award somebody else gave a place, with its guide year and where it was read.
 */
export type TripDistinction = { kind: TripDistinctionKind; detail: string | null; guide_year: number; source: string; };

/**
 * Which kind of award.
 */
export type TripDistinctionKind = "michelin_star" | "bib_gourmand" | "green_star" | "other";

/**
 * One place on a shelf.
 */
export type TripDossierEntry = { name: string; area: string | null; link: string | null; note: string | null; coordinate: TripCoordinate | null; distinction: TripDistinction | null; provenance: TripEntryProvenance; };

/**
 * One thing to put on a city's shelf.
 */
export type TripDossierEntryInput = { shelf: string; name: string; area: string | null; link: string | null; note: string | null; recorded_by: TripRecordedBy; source: string | null; as_of: string | null; coordinate: TripCoordinate | null; distinction: TripDistinction | null; };

/**
 * One shelf of a dossier, entries in file order.
 */
export type TripDossierShelf = { key: TripDossierShelfKey; entries: TripDossierEntry[]; };

/**
 * Which shelf an entry sits on.
 */
export type TripDossierShelfKey = "work_cafes" | "stays" | "eat" | "sunset" | "walks" | "experiences" | "logistics" | "notes" | "coffee" | "dessert" | "nature" | "books" | "sights" | { custom: string };

/**
 * Where a dossier write landed.
 */
export type TripDossierWriteResult = { folder: string; file: string; };

/**
 * Who recorded an entry and from where.
 */
export type TripEntryProvenance = { recorded_by: TripRecordedBy; source: string | null; as_of: string | null; };

/**
 * One dated event as somebody recorded it.
 */
export type TripEvent = { name: string; starts: string; ends: string; city: string | null; country: string | null; relevance: TripEventRelevance; provenance: TripEntryProvenance; };

/**
 * What an event's dates mean for its trip.
 */
export type TripEventRelevance = "during_stay" | "during_open_window" | "placed_elsewhere" | "outside_trip";

/**
 * Dated things worth knowing about on a trip.
 */
export type TripEventSet = { file: string; trip: string; city: string | null; last_updated: string | null; events: TripEvent[]; };

/**
 * One itinerary file, parsed, with everything bound to it.
 */
export type TripItinerary = { slug: string; title: string; notes: string | null; window_start: string; window_end: string; window_days: number; segments: TripSegment[]; open_windows: TripOpenWindow[]; scope_id: string; scope_name: string; plans: TripPlan[]; prerequisites: TripPrerequisiteSet[]; dossiers: TripCityDossier[]; reservations: TripReservation[]; saved_places: TripSavedPlaceSet[]; events: TripEventSet[]; };

/**
 * A whole itinerary as the member supplies it; open windows are never stored.
 */
export type TripItineraryInput = { slug: string; title: string; notes: string | null; window_start: string; window_end: string; segments: TripSegmentInput[]; };

/**
 * A stretch of the trip window that no committed leg claims.
 */
export type TripOpenWindow = { index: number; start: string; end: string; days: number; after: string | null; before: string | null; };

/**
 * A trip plan document bound to a trip.
 */
export type TripPlan = { file: string; slug: string; summary: string; last_updated: string; destination: string | null; outbound_date: string | null; return_date: string | null; total_cost_usd: number | null; city: string | null; };

/**
 * One prerequisite, as the travel tool writes it.
 */
export type TripPrerequisite = { key: string; kind: string; label: string; lead_days: number; hard_cutoff_days: number; country: string | null; depends_on: string[]; };

/**
 * One prerequisite graph of a trip.
 */
export type TripPrerequisiteSet = { file: string; trip: string; last_updated: string; prerequisites: TripPrerequisite[]; };

/**
 * Who recorded an entry.
 */
export type TripRecordedBy = "operator" | "wayfen";

/**
 * One travel confirmation extracted from a message; a heuristic one is a suggestion.
 */
export type TripReservation = { file: string; trip: string; city: string | null; kind: TripReservationKind; provider: string; starts: string; ends: string | null; origin: string | null; destination: string | null; extractor: TripReservationExtractor; message_id: string; account: string; received: string; state: TripReservationState; companions: string[] | null; };

/**
 * How the fields were got out of the message.
 */
export type TripReservationExtractor = "json_ld" | "heuristic";

/**
 * Flight or lodging.
 */
export type TripReservationKind = "flight" | "lodging";

/**
 * Where the proposal has got to.
 */
export type TripReservationState = "proposed" | "accepted" | "declined";

/**
 * The dated receipt of one saved-places import.
 */
export type TripSavedPlaceSet = { file: string; trip: string; city: string | null; exported_at: string; lists: string[]; imported: number; placed: number; unplaced: number; };

/**
 * What one saved-places import did, every number measured.
 */
export type TripSavedPlacesImportResult = { folder: string; dossier_file: string; receipt_file: string; list: string; imported: number; placed: number; unplaced: number; };

/**
 * Which brain a leg belongs to.
 */
export type TripScope = "personal" | "company";

/**
 * One leg of a trip.
 */
export type TripSegment = { city: string; country: string; arrive: string; depart: string; status: TripSegmentStatus; scope: TripScope; note: string | null; companions: string[] | null; booking: SegmentBooking; climate?: RangeNormals | null; };

/**
 * One leg as the member supplies it; it has no climate.
 */
export type TripSegmentInput = { city: string; country: string; arrive: string; depart: string; status: TripSegmentStatus; scope: TripScope; note?: string | null; companions?: string[] | null; booking?: SegmentBooking | null; };

/**
 * How committed a leg is.
 */
export type TripSegmentStatus = "locked" | "planned" | "candidate";

/**
 * Every trip one brain (or every brain, on Master) can read, with what could not be read.
 */
export type TripShelf = { itineraries: TripItinerary[]; unreadable: string[]; unresolved: string[]; failed: string[]; sources_scanned: number; sources_connected: number; scopes_scanned: string[]; scopes_unavailable: string[]; weather_attribution: string; weather_cities_known: number; };

/**
 * Where an itinerary write landed, and what the reader made of it.
 */
export type TripWriteResult = { itinerary: TripItinerary; folder: string; file: string; };

/**
 * Which step left an arm without a safety net; telemetry carries this code and never the detail.
 */
export type UnarmedReason = "disabled" | "invalid_version" | "not_a_bundle" | "worker_failed" | "state_dir" | "retain" | "verify" | "marker" | "sentinel" | "install_pending";

/**
 * Whether a vault lies in a cloud-synced folder, and the state of its .git.
 */
export type VaultCloudStatus = { in_sync_root: boolean; service: string | null; already_sidecared: boolean; git_present: boolean; };

/**
 * The verdict the journal microphone is drawn on.
 */
export type VoiceAvailability = { available: boolean; needs_permission: boolean; reason: VoiceUnavailableReason | null; };

/**
 * What one recording heard.
 */
export type VoiceTranscript = { text: string; };

/**
 * Why voice capture is unavailable.
 */
export type VoiceUnavailableReason = "platform_unsupported" | "recognizer_unavailable" | "on_device_unsupported" | "mic_permission_denied" | "speech_permission_denied";

/**
 * One source's webhook secret, masked by the runtime, with its receiver URL.
 */
export type WebhookSecretStatus = { source: string; configured: boolean; secret_masked: string | null; updated_at: string | null; webhook_url: string; };

export type WhatsAppStatus = { available: boolean; enabled: boolean; bridge: BridgePhase; tools: WhatsAppTools; link: string | null; connected: boolean; down_seconds: number | null; qr_svg: string | null; qr_expires_in: number | null; chats: number | null; sends_today: number | null; daily_send_limit: number; tools_servers: WhatsAppToolsServer[]; };

/**
 * Whether sessions in the Personal workspace have the WhatsApp tools yet. The first start
 * installs the tools server's Python packages, which can take a few minutes, so it runs
 * beside the QR code, not before it.
 */
export type WhatsAppTools = { kind: "off"; } | { kind: "starting"; } | { kind: "ready"; } | { kind: "failed"; reason: string; };

/**
 * One tools server that a teammate's tool grant can name (as "mcp:" and the name).
 */
export type WhatsAppToolsServer = { tenant_id: string; name: string; tools: number; };

/**
 * The whole entity graph of a scope's brain.
 */
export type WholeBrainGraphResponse = { tenant_id: string; entity_graph: JsonValue | null; ingest_coverage: JsonValue | null; };

/**
 * The build-outcome write-back, sent unchanged on PATCH /admin/wishes/{tenant_id}/{wish_id}/build-outcome.
 */
export type WishBuildOutcomeDto = { build_id: string; artifact_ref: string | null; ok: boolean; stop_reason: string; estimated_steps: number | null; actual_steps: number; used_fallback: boolean; model: string; effort: string; account_id: string | null; started_at: string; finished_at: string; };

/**
 * One wish of a workspace, as the runtime serves it.
 */
export type WishRecordDto = { id: string; tenant_id: string; author: string; raw_text: string; lane: string | null; status: string; triage_metadata: string | null; destination: string | null; watercooler_room_id: string | null; build_id: string | null; catalog_item_id: string | null; created_at: string; updated_at: string; demand_count: number; published_plan: PublicPlanDto | null; };

export type WishSubmitResponseDto = { wish: WishRecordDto; };

/**
 * The triage proposal made on the client. The runtime validates it again and fails closed; the lane is plain text so an unknown lane reaches its disambiguation.
 */
export type WishTriageClassificationDto = { lane: string; confidence: number; signal_subroute: string | null; };

/**
 * The runtime's triage verdict. needs_disambiguation true: the wish was left untouched and the member is asked which lane was meant. reason_code is the runtime's closed code set; the interface words it.
 */
export type WishTriageResponseDto = { wish: WishRecordDto | null; lane: string | null; signal_subroute: string | null; routed_to: string | null; confidence: number; reason_code: string; needs_disambiguation: boolean; published_plan?: PublicPlanDto | null; already_available?: CapabilityAvailabilityDto | null; };

export type WorkspaceBranding = { tenant_id: string; logo_data_url: string | null; dark_logo_data_url: string | null; mark_data_url: string | null; can_manage: boolean; };

/**
 * What `workspace_files` answers: a tagged answer and not a bare list, so that a folder whose listing was
 * refused can never be taken for a folder with nothing in it.
 */
export type WorkspaceFilesReply = { kind: "listed"; files: string[]; } | { kind: "folder_not_held"; };

/**
 * The answer to minting a workspace: the runtime's reply without the new tenant's bearer and its
 * lifetime, which are stored on this device before this record is built.
 */
export type WorkspaceMintResponse = { tenant_id: string; name: string; tier: string; purpose: string | null; status: string; created_at: string; };

/**
 * A draft in the member's voice with its honest quality signal.
 */
export type WritingMaxDraft = { draft_text: string; citations: Citation[]; voice_markers: string[]; firewall: Firewall; sample_count: number; language: string; series: string | null; provider: string; degraded: boolean; reason: string | null; violations: FirewallViolation[]; };

/**
 * One suggested chapter.
 */
export type YouTubeChapter = { time?: string; title?: string; };

/**
 * The consent link for the workspace's channel; configured false is a setup step.
 */
export type YouTubeConnectBegin = { configured?: boolean; authorize_url?: string | null; reason?: string | null; };

/**
 * Whether the workspace's channel is connected and, after a failure, why.
 */
export type YouTubeConnectStatus = { configured?: boolean; status?: string; reason?: string | null; channel_id?: string | null; brief_enabled?: boolean; };

/**
 * A grounded package: every option cites the channel's measured videos.
 */
export type YouTubePackaging = { working_title?: string; titles?: YouTubePackagingOption[]; thumbnail_briefs?: YouTubePackagingOption[]; description?: YouTubePackagingOption; chapters?: YouTubeChapter[]; chapters_note?: string | null; exemplars?: YouTubePackagingExemplar[]; grounding_measured_at?: string | null; grounding_window?: string | null; ctr_basis?: string | null; content_ref?: string | null; notes?: string[]; };

/**
 * One of the channel's videos, with the numbers the runtime measured.
 */
export type YouTubePackagingExemplar = { video_id?: string; title: string | null; views: number | null; average_view_percentage: number | null; average_view_duration_s: number | null; };

/**
 * One option, with the channel's own videos it learned from.
 */
export type YouTubePackagingOption = { text?: string; learned_from?: string[]; why?: string; voice_warnings?: string[]; on_image_text: string | null; };

/**
 * The video to package.
 */
export type YouTubePackagingRequest = { working_title: string; summary: string; transcript?: string | null; content_ref?: string | null; };

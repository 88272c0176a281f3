import { CalendarClock, Plus, RotateCw, Trash2 } from "lucide-react";
import { useState } from "react";
import { Button, Card, EmptyState, ErrorMessage, FilePick, Skeleton, TextField } from "../../components/ui";
import {
  commands,
  type PublishCredentials,
  type PublishQueueResponse,
  type PublishReviewPolicy,
  type PublishRow,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useMarketingWords } from "../../lib/labels/marketing";
import { useMemberNames } from "../../lib/members";
import { useLoad } from "../../lib/use-load";
import { teamTexts } from "../../pages/settings/team-texts";
import { jpegBase64 } from "./jpeg";
import { marketingTexts, sentence } from "./texts";
import { FailureText } from "../../components/FailureText";

type Answer<T> = { status: "ok"; data: T } | { status: "error"; error: string };

type NameOf = (id: string, kind?: string) => string;

function PostRow({ tenantId, row, policy, nameOf, onDone }: { tenantId: string; row: PublishRow; policy: PublishReviewPolicy; nameOf: NameOf; onDone: () => void }) {
  const t = useTexts(marketingTexts);
  const words = useMarketingWords();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState("");
  const [editing, setEditing] = useState(false);
  const [caption, setCaption] = useState(row.caption);
  const act = async (call: () => Promise<Answer<PublishRow>>) => {
    setBusy(true);
    setError(null);
    const answer = await call();
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setEditing(false);
    onDone();
  };
  // A decision names exactly the revisions, account and date shown here.
  const decision = {
    expected_revision: row.revision,
    expected_policy_revision: policy.revision,
    account_id: row.account?.account_id ?? "",
    scheduled_at: row.scheduled_at ?? "",
  };
  return (
    <li className="list-row post-row" data-post={row.id}>
      <div className="stack">
        <strong>
          {words.channel(row.platform)} · {t.rowStatus(row.status, row.review_status)}
        </strong>
        <span>{row.caption}</span>
        {row.media.map((m) =>
          m.kind === "image" ? <img key={m.media_id} src={m.public_url} alt="" width={120} /> : <video key={m.media_id} src={m.public_url} width={160} controls />,
        )}
        {/* The runtime's own words, never a generic failure. */}
        {row.last_error && <p className="field-error">{row.last_error}</p>}
        {row.approval && <span className="muted approval-receipt">{t.approvedBy(nameOf(row.approval.reviewer_user_id, "user"), row.approval.row_revision)}</span>}
        {row.rejection && <span className="muted">{t.rejectedBy(nameOf(row.rejection.reviewer_user_id, "user"), row.rejection.note)}</span>}
        {row.post_url && <a href={row.post_url}>{row.post_url}</a>}
        {editing && (
          <TextField id={`caption-${row.id}`} label={t.caption} value={caption} onChange={(e) => setCaption(e.target.value)} />
        )}
        {error && <p role="alert"><FailureText text={error} /></p>}
      </div>
      <div className="row">
        {row.status === "deleted" ? (
          <Button busy={busy} onClick={() => act(() => commands.marketingPublishRestore(tenantId, row.id, row.revision))}>
            {t.restore}
          </Button>
        ) : (
          <>
            {row.current_user.can_approve && (
              <Button kind="primary" busy={busy} onClick={() => act(() => commands.marketingPublishApprove(tenantId, row.id, decision))}>
                {t.approve}
              </Button>
            )}
            {row.current_user.can_reject && (
              <>
                <TextField id={`reject-${row.id}`} label={t.rejectNote} value={note} onChange={(e) => setNote(e.target.value)} />
                <Button
                  busy={busy}
                  onClick={() =>
                    act(() =>
                      commands.marketingPublishReject(tenantId, row.id, {
                        expected_revision: row.revision,
                        expected_policy_revision: policy.revision,
                        note,
                      }),
                    )
                  }
                >
                  {t.reject}
                </Button>
              </>
            )}
            {row.current_user.can_edit &&
              (editing ? (
                <>
                  <Button busy={busy} onClick={() => act(() => commands.marketingPublishEdit(tenantId, row.id, { expected_revision: row.revision, caption }))}>
                    {t.editPost}
                  </Button>
                  <Button kind="ghost" onClick={() => setEditing(false)}>
                    {t.cancel}
                  </Button>
                </>
              ) : (
                <Button kind="ghost" onClick={() => setEditing(true)}>
                  {t.edit}
                </Button>
              ))}
            <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="danger" busy={busy} onClick={() => act(() => commands.marketingPublishDelete(tenantId, row.id, row.revision))}>
              {t.remove}
            </Button>
          </>
        )}
      </div>
    </li>
  );
}

function NewPost({ tenantId, onDone }: { tenantId: string; onDone: () => void }) {
  const t = useTexts(marketingTexts);
  const [platform, setPlatform] = useState("instagram");
  const [caption, setCaption] = useState("");
  const [scheduledAt, setScheduledAt] = useState("");
  const [accountId, setAccountId] = useState("");
  const [media, setMedia] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const attachImage = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      const bytes = await jpegBase64(file);
      const name = file.name.replace(/\.[^.]*$/, "") + ".jpg";
      const answer = await commands.marketingPublishMediaUpload(tenantId, name, "image/jpeg", bytes);
      if (answer.status === "error") setError(sentence(answer.error));
      else setMedia((m) => [...m, answer.data.media_id]);
    } catch (e) {
      setError(String(e));
    }
    setBusy(false);
  };
  const attachVideo = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.marketingPublishMediaPickVideo(tenantId);
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    const picked = answer.data;
    if (picked) setMedia((m) => [...m, picked.media_id]);
  };
  const add = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.marketingPublishAdd(tenantId, {
      platform,
      caption,
      media_ids: media,
      account_id: accountId.trim() ? accountId : null,
      scheduled_at: scheduledAt.trim() ? scheduledAt : null,
      source: "desk",
    });
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setCaption("");
    setMedia([]);
    onDone();
  };
  return (
    <Card title={t.newPost}>
      <TextField id="post-platform" label={t.platform} value={platform} onChange={(e) => setPlatform(e.target.value)} />
      <TextField id="post-caption" label={t.caption} value={caption} onChange={(e) => setCaption(e.target.value)} />
      <TextField id="post-account" label={t.accountId} value={accountId} onChange={(e) => setAccountId(e.target.value)} />
      <TextField id="post-scheduled" label={t.scheduledAt} value={scheduledAt} onChange={(e) => setScheduledAt(e.target.value)} />
      <FilePick id="post-image" label={t.attachImage} accept="image/*" onChange={(e) => attachImage(e.target.files?.[0])} />
      <Button busy={busy} onClick={attachVideo}>
        {t.attachVideo}
      </Button>
      {media.length > 0 && <p role="status">{t.attached(media.length)}</p>}
      <Button icon={<Plus size={16} aria-hidden="true" />} kind="primary" busy={busy} onClick={add}>
        {t.addPost}
      </Button>
      {error && <p role="alert"><FailureText text={error} /></p>}
    </Card>
  );
}

function Reviewers({ tenantId, policy, nameOf, onDone }: { tenantId: string; policy: PublishReviewPolicy; nameOf: NameOf; onDone: () => void }) {
  const t = useTexts(marketingTexts);
  const team = useTexts(teamTexts);
  const [chosen, setChosen] = useState<string[]>(policy.reviewer_user_ids);
  const [error, setError] = useState<string | null>(null);
  if (!policy.current_user.can_configure) return null;
  const save = async () => {
    setError(null);
    const answer = await commands.marketingPublishReviewPolicySet(tenantId, { expected_revision: policy.revision, reviewer_user_ids: chosen });
    if (answer.status === "error") return setError(sentence(answer.error));
    onDone();
  };
  return (
    <Card title={t.reviewersTitle}>
      {policy.members.map((m) => (
        <label key={m.user_id} className="row">
          <input
            type="checkbox"
            checked={chosen.includes(m.user_id)}
            onChange={(e) => setChosen((c) => (e.target.checked ? [...c, m.user_id] : c.filter((id) => id !== m.user_id)))}
          />
          {nameOf(m.user_id, "user")} ({team.roleName(m.role)})
        </label>
      ))}
      <Button onClick={save}>{t.saveReviewers}</Button>
      {error && <p role="alert"><FailureText text={error} /></p>}
    </Card>
  );
}

function Connections({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const words = useMarketingWords();
  const load = useLoad<PublishCredentials>(() => commands.marketingPublishCredentials(tenantId), [tenantId]);
  if (load.state !== "ok") return null;
  return (
    <Card title={t.credentialsTitle}>
      <ul className="list">
        {Object.entries(load.data.platforms).map(([name, c]) => (
          <li key={name} className="list-row" data-platform={name}>
            {words.channel(name)}: {t.credentialState(c.state)}
            {c.username ? ` · ${c.username}` : ""}
            {c.masked ? ` · ${c.masked}` : ""}
          </li>
        ))}
      </ul>
    </Card>
  );
}

export function PublishTab({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const c = useTexts(common);
  const nameOf = useMemberNames(tenantId);
  const load = useLoad<PublishQueueResponse>(() => commands.marketingPublishQueue(tenantId), [tenantId]);
  if (load.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
  if (load.state === "loading") return <Skeleton lines={3} label={c.loading} />;
  if (load.state === "error") return <ErrorMessage text={sentence(load.error)} onRetry={load.retry} retryLabel={c.tryAgain} />;
  const queue = load.data;
  return (
    <div className="stack">
      <Connections tenantId={tenantId} />
      <NewPost tenantId={tenantId} onDone={load.retry} />
      <Card title={t.queueTitle}>
        <p className="muted">{t.sentWindow(queue.window_days, queue.published_count ?? 0, queue.failed_count ?? 0)}</p>
        <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="ghost" onClick={load.retry}>
          {t.refresh}
        </Button>
        {queue.rows.length === 0 ? (
          <EmptyState icon={<CalendarClock size={20} />}>{t.queueEmpty}</EmptyState>
        ) : (
          <ul className="list">
            {queue.rows.map((row) => (
              <PostRow key={`${row.id}-${row.revision}`} tenantId={tenantId} row={row} policy={queue.review_policy} nameOf={nameOf} onDone={load.retry} />
            ))}
          </ul>
        )}
      </Card>
      <Reviewers key={queue.review_policy.revision} tenantId={tenantId} policy={queue.review_policy} nameOf={nameOf} onDone={load.retry} />
    </div>
  );
}

// The export panel's delivery section: the facts the site files need (public address, host folder, contact
// address), a switch per site file, the host-side steps, and the README. Every choice is stored in the site
// record's delivery block, so it holds across exports and deploys.
import { useEffect, useState } from 'react';
import { DEFAULT_PROJECT_ID, hasApplicationShell } from '../../ipc/backend';
import { listDeployTargets } from '../../ipc/deployCommands';
import { openInBrowser } from '../../ipc/siteCommands';
import type { SiteFileKind } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { NO_CONTROL_SENTENCE } from '../../services/export/handover';
import type { SiteFilePlan } from '../../services/export/siteFiles';
import type { SiteFiles } from './useSiteFiles';

function stateLine(file: SiteFilePlan): string {
  if (file.state === 'turned-off')
    return 'turned off for this site, so it is not written. Turn it on above and the export writes it.';
  if (file.state === 'written') {
    return `written when you export. ${file.removable ? 'You can delete it without breaking the site.' : 'The site needs it: deleting it breaks the forms that post to it.'}`;
  }
  return 'not written. It is not there, so there is nothing to delete.';
}

function useDeployHosts(): Array<{ name: string; host: string }> {
  const [targets, setTargets] = useState<Array<{ name: string; host: string }>>([]);
  useEffect(() => {
    if (!hasApplicationShell()) return;
    let live = true;
    listDeployTargets(DEFAULT_PROJECT_ID).then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        setTargets(
          list
            .map((t) => t as unknown as { name?: unknown; host?: unknown })
            .filter((t) => typeof t.name === 'string' && typeof t.host === 'string')
            .map((t) => ({ name: t.name as string, host: t.host as string })),
        );
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return targets;
}

export function DeliveryPanel({ readmePath, files }: { readmePath: string | null; files: SiteFiles | null }) {
  const delivery = useProjectStore((s) => s.site.delivery) ?? {};
  const hosts = useDeployHosts();
  const [readmeNote, setReadmeNote] = useState<string | null>(null);
  const set = projectStore.getState().setDelivery;
  const turnedOff = delivery.turnedOff ?? [];
  const ticked = delivery.tickedSteps ?? [];

  const toggleFile = (kind: SiteFileKind, on: boolean) =>
    set({ turnedOff: on ? turnedOff.filter((k) => k !== kind) : [...turnedOff.filter((k) => k !== kind), kind] });
  const toggleStep = (id: string, on: boolean) =>
    set({ tickedSteps: on ? [...ticked.filter((s) => s !== id), id] : ticked.filter((s) => s !== id) });
  const text = (key: 'publicAddress' | 'hostFolder' | 'contactEmail', value: string) =>
    set({ [key]: value === '' ? undefined : value });

  const openReadme = async () => {
    if (readmePath === null) {
      setReadmeNote('The README has not been written yet. Export the site, and it will be written beside the pages.');
      return;
    }
    try {
      await openInBrowser(readmePath);
      setReadmeNote(null);
    } catch (reason) {
      setReadmeNote(`The README could not be opened: ${reason instanceof Error ? reason.message : String(reason)}`);
    }
  };

  return (
    <section id="delivery-section" className="delivery-section" aria-label="Delivery">
      <h3 className="section-title">Where the site lives</h3>
      <label>
        Public address
        <input
          type="text"
          placeholder="https://www.example.com"
          value={delivery.publicAddress ?? ''}
          onChange={(e) => text('publicAddress', e.target.value)}
        />
      </label>
      <p className="notice">
        The address is yours to state: the application never guesses it, because a guessed address in a sitemap is a
        wrong address a search engine reads. A site with no address still exports.
      </p>
      {hosts.map((t) => (
        <button type="button" key={`${t.name}@${t.host}`} onClick={() => set({ publicAddress: `https://${t.host}` })}>
          Use {t.name} ({t.host})
        </button>
      ))}
      <label>
        Folder on the host
        <input
          type="text"
          placeholder="/public_html"
          value={delivery.hostFolder ?? ''}
          onChange={(e) => text('hostFolder', e.target.value)}
        />
      </label>
      <p className="notice">
        A shared host binds a domain to a folder rather than to the hosting root, so the domain has to point at the
        folder the files are in. The application cannot check that it does: the binding is the provider&apos;s own
        setting, and no amount of automation works it out.
      </p>
      <label>
        Contact address
        <input
          type="email"
          placeholder="hello@example.com"
          value={delivery.contactEmail ?? ''}
          onChange={(e) => text('contactEmail', e.target.value)}
        />
      </label>
      <p className="notice">
        A form the application can hand to a handler goes to the handler. A form with no handler opens the
        visitor&apos;s own mail client instead, and it writes to this address.
      </p>

      <h3 className="section-title">The files the export writes</h3>
      {files === null ? (
        <p className="notice">Reading every page of the site for the files the export writes…</p>
      ) : (
        <SiteFileList files={files} toggleFile={toggleFile} toggleStep={toggleStep} />
      )}
      <button type="button" onClick={() => void openReadme()}>
        Open the README
      </button>
      {readmeNote !== null && <p className="notice">{readmeNote}</p>}
      <p className="notice">{NO_CONTROL_SENTENCE}</p>
    </section>
  );
}

function SiteFileList({
  files,
  toggleFile,
  toggleStep,
}: {
  files: SiteFiles;
  toggleFile: (kind: SiteFileKind, on: boolean) => void;
  toggleStep: (id: string, on: boolean) => void;
}) {
  return (
    <>
      <ul className="delivery-files">
        {files.files.map((file) => (
          <li key={file.fileName}>
            <label>
              <input
                type="checkbox"
                role="switch"
                checked={file.state !== 'turned-off'}
                onChange={(e) => toggleFile(file.kind, e.target.checked)}
              />
              <strong>{file.fileName}</strong>
            </label>
            <p className="notice">{file.reason}</p>
            <p className="notice">{stateLine(file)}</p>
            {file.detail !== undefined && <p className="notice">{file.detail}</p>}
            {file.state === 'written' && (
              <details>
                <summary>What is in {file.fileName}</summary>
                <pre>{file.content}</pre>
              </details>
            )}
          </li>
        ))}
      </ul>
      {files.resolution.notices.map((n, i) => (
        <p className="notice" key={`n${i}`}>
          {n}
        </p>
      ))}
      {[...files.companions, ...files.images].map((c) => (
        <p className="notice" key={`c${c.fileName}`}>
          {c.fileName} — {c.reason}
        </p>
      ))}

      <h3 className="section-title">What is still to do on the host</h3>
      <ol className="delivery-steps">
        {files.steps.map((step, index) => (
          <li key={step.id}>
            <label>
              <input
                type="checkbox"
                checked={step.done || step.ticked}
                disabled={step.done}
                onChange={(e) => toggleStep(step.id, e.target.checked)}
              />
              {index + 1}. {step.label}
            </label>
            <p className="notice">{step.detail}</p>
            {step.done && <p className="notice">The application has already done this.</p>}
          </li>
        ))}
      </ol>
    </>
  );
}

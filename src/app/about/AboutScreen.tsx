import { useEffect, useRef, useState, type ReactNode } from 'react';
import { fetchAppInfo, fetchAttribution } from '../../ipc/siteCommands';
import type { AppInfo } from '../../ipc/types';
import { renderBlocks, type Block } from '../../services/about/renderBlocks';

type Answer<T> = { state: 'waiting' } | { state: 'ok'; value: T } | { state: 'failed' };

export const FACTS_FAILED = 'The build facts could not be read, so they are not shown.';
export const ATTRIBUTION_FAILED = 'The attribution could not be read, so it is not shown.';

function AttributionBlocks({ blocks }: { blocks: readonly Block[] }) {
  const out: ReactNode[] = [];
  let items: string[] = [];
  const flush = () => {
    if (items.length > 0) {
      const list = items;
      out.push(
        <ul key={`list-${out.length}`}>
          {list.map((text, i) => (
            <li key={i}>{text}</li>
          ))}
        </ul>,
      );
    }
    items = [];
  };
  blocks.forEach((block, i) => {
    if (block.kind === 'item') {
      items.push(block.text);
      return;
    }
    flush();
    if (block.kind === 'rule') out.push(<hr key={i} />);
    else if (block.kind === 'heading') {
      const level = Math.min(6, block.level + 2);
      const Heading = `h${level}` as 'h3';
      out.push(<Heading key={i}>{block.text}</Heading>);
    } else out.push(<p key={i}>{block.text}</p>);
  });
  flush();
  return <>{out}</>;
}

function WebEngine({ info }: { info: AppInfo }) {
  return (
    <section className="about-engine" aria-labelledby="about-engine-title">
      <h3 id="about-engine-title">Web engine</h3>
      <p>
        {info.webkitVersion
          ? `The window runs on WebKitGTK ${info.webkitVersion}, the web engine this system provides.`
          : 'This copy of the interface runs in a browser tab, so no WebKitGTK version is reported.'}{' '}
        On Linux the web engine is a system package that the package manager installs and updates, so there is no
        installer to choose between.
      </p>
    </section>
  );
}

/** The About screen: build facts, the platform's web engine, and the attribution document. */
export function AboutScreen({ onClose }: { onClose: () => void }) {
  const [info, setInfo] = useState<Answer<AppInfo>>({ state: 'waiting' });
  const [attribution, setAttribution] = useState<Answer<string>>({ state: 'waiting' });
  const closeButton = useRef<HTMLButtonElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    let open = true;
    fetchAppInfo().then(
      (value) => open && setInfo({ state: 'ok', value }),
      () => open && setInfo({ state: 'failed' }),
    );
    fetchAttribution().then(
      (value) => open && setAttribution(typeof value === 'string' ? { state: 'ok', value } : { state: 'failed' }),
      () => open && setAttribution({ state: 'failed' }),
    );
    return () => {
      open = false;
    };
  }, []);

  useEffect(() => {
    closeButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // The window's own handlers behind it (the selection, the responsive view) never hear it.
      event.stopPropagation();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  // Both answers are shown together, as soon as neither is still outstanding; a refusal is said, not waited on.
  const settled = info.state !== 'waiting' && attribution.state !== 'waiting';

  return (
    <div className="about-scrim">
      <div className="about-screen" role="dialog" aria-modal="true" aria-label="About">
        <header className="about-header">
          <h2>About</h2>
          <button ref={closeButton} type="button" onClick={onClose}>
            Close
          </button>
        </header>
        <div className="about-body">
          {!settled ? (
            <>
              <p role="status">Loading build facts.</p>
              <p role="status">Loading attribution.</p>
            </>
          ) : (
            <>
              {info.state === 'ok' ? (
                <>
                  <dl className="about-facts">
                    <dt>Name</dt>
                    <dd>{info.value.name}</dd>
                    <dt>Version</dt>
                    <dd>{info.value.version}</dd>
                    <dt>Minimum WebKitGTK</dt>
                    <dd>{info.value.webkitMinimum ?? 'not reported'}</dd>
                    <dt>Release build</dt>
                    <dd>{info.value.release ? 'yes' : 'no'}</dd>
                  </dl>
                  <WebEngine info={info.value} />
                </>
              ) : (
                <p className="notice notice-error" role="alert">
                  {FACTS_FAILED}
                </p>
              )}
              {attribution.state === 'ok' ? (
                <section className="about-attribution" aria-label="Attribution">
                  <AttributionBlocks blocks={renderBlocks(attribution.value)} />
                </section>
              ) : (
                <p className="notice notice-error" role="alert">
                  {ATTRIBUTION_FAILED}
                </p>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

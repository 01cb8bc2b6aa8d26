import { runAction, useOffer } from '../../store/offers';
import { useProjectStore } from '../../store/projectStore';
import { Icon, type IconName } from '../marks/Icon';
import { useCanvasTool } from '../../services/bindings/canvasTool';

interface ToolbarProps {
  onAbout: () => void;
  onResponsive?: () => void;
  responsiveOpen?: boolean;
  onChat?: () => void;
  onSettings?: () => void;
}

/** "1 step to undo · 3 steps to redo". */
export function depthLine(undo: number, redo: number): string {
  const steps = (n: number, what: string) => `${n} ${n === 1 ? 'step' : 'steps'} to ${what}`;
  return `${steps(undo, 'undo')} · ${steps(redo, 'redo')}`;
}

function ToolButton(props: {
  icon: IconName;
  label: string;
  onClick?: () => void;
  pressed?: boolean;
  disabled?: boolean;
  shortcut?: string;
}) {
  return (
    <button
      type="button"
      className="toolbar-button"
      aria-pressed={props.pressed}
      aria-keyshortcuts={props.shortcut}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <Icon name={props.icon} decorative />
      <span>{props.label}</span>
    </button>
  );
}

/** A toolbar button for an action of the table: its row gives the label, the keys and whether it can be pressed. */
function ActionButton(props: { icon: IconName; name: 'undo' | 'redo' }) {
  const offer = useOffer(props.name);
  return (
    <ToolButton
      icon={props.icon}
      label={offer.label}
      shortcut={offer.shortcut}
      disabled={!offer.enabled}
      onClick={() => runAction(props.name)}
    />
  );
}

export function Toolbar({ onAbout, onResponsive, responsiveOpen, onChat, onSettings }: ToolbarProps) {
  const undoDepth = useProjectStore((state) => state.past.length);
  const redoDepth = useProjectStore((state) => state.future.length);
  const [tool, setTool] = useCanvasTool();
  return (
    <header className="toolbar" aria-label="Toolbar">
      <h1 className="toolbar-title">Marlix!</h1>
      <div className="toolbar-group" role="group" aria-label="Canvas tool">
        <ToolButton icon="pointer" label="Select" pressed={tool === 'select'} onClick={() => setTool('select')} />
        <ToolButton icon="arrow-up-right" label="Arrow" pressed={tool === 'arrow'} onClick={() => setTool('arrow')} />
      </div>
      <div className="toolbar-group" role="group" aria-label="History">
        <ActionButton icon="arrow-back-up" name="undo" />
        <ActionButton icon="arrow-forward-up" name="redo" />
        <span className="toolbar-depth">{depthLine(undoDepth, redoDepth)}</span>
      </div>
      <div className="toolbar-group" role="group" aria-label="View doors">
        <ToolButton icon="devices" label="Responsive" pressed={responsiveOpen === true} onClick={onResponsive} />
        <ToolButton icon="message-circle" label="Chat" onClick={onChat} />
      </div>
      <div className="toolbar-group" role="group" aria-label="Application">
        <ToolButton icon="adjustments-horizontal" label="Settings" onClick={onSettings} />
        <ToolButton icon="info-circle" label="About" onClick={onAbout} />
      </div>
    </header>
  );
}

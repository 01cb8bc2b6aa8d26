// The Chat tab's panel as the shell wires it, in the module that loads with it.

import { ChatPanel } from '../chat/ChatPanel';
import { saveVersionFirst } from '../../services/versions/saveVersion';

export interface ChatTabProps {
  customScript: string;
  onScriptChange: (text: string) => void;
}

export function ChatTab({ customScript, onScriptChange }: ChatTabProps) {
  return <ChatPanel customScript={customScript} onCustomScript={onScriptChange} saveTreeVersion={saveVersionFirst} />;
}

// The Code tab's panel as the shell wires it, in the module that loads with it.

import { useContext } from 'react';

import { captureSelection } from '../capture/CaptureHost';
import { CodePane } from '../editor/CodePane';
import { AdoptionDialog } from '../import/AdoptionDialog';
import { saveVersionFirst } from '../../services/versions/saveVersion';
import { PanelShownContext } from '../shared/shownTree';

export interface CodeTabProps {
  customScript: string;
  onScriptChange: (text: string) => void;
}

export function CodeTab({ customScript, onScriptChange }: CodeTabProps) {
  return (
    <CodePane
      shown={useContext(PanelShownContext)}
      customScript={customScript}
      onCustomScript={onScriptChange}
      AdoptionDialog={AdoptionDialog}
      saveTreeVersion={saveVersionFirst}
      onCaptureSelection={(code, language) => void captureSelection(code, language)}
    />
  );
}

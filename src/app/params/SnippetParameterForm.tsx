// The parameter form on a snippet not yet placed: a local draft that starts from the record's defaults and is
// discarded when the snippet is placed.

import { useState } from 'react';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { setOwn } from '../../ir/own';
import type { JsonObject, JsonValue } from '../../ir/types';
import { useIsMobileViewport } from './ElementParameterForm';
import { ParameterForm } from './ParameterForm';
import { recordMobileValuesFor, recordValuesFor } from '../../services/params/values';

export interface SnippetParameterFormProps {
  snippet: SnippetV2;
  testIdPrefix?: string;
  onDraftChange?: (values: JsonObject) => void;
}

const withValue = (values: JsonObject, name: string, value: JsonValue): JsonObject => {
  const next = { ...values };
  setOwn(next, name, value);
  return next;
};

export function SnippetParameterForm({
  snippet,
  testIdPrefix = 'card-param',
  onDraftChange,
}: SnippetParameterFormProps) {
  const [values, setValues] = useState<JsonObject>(() => recordValuesFor(snippet));
  const [mobileValues, setMobileValues] = useState<JsonObject>(() => recordMobileValuesFor(snippet));
  const mobile = useIsMobileViewport();
  return (
    <ParameterForm
      snippet={snippet}
      values={values}
      mobileValues={mobileValues}
      mobile={mobile}
      testIdPrefix={testIdPrefix}
      onChange={(name, value) => {
        const next = withValue(values, name, value);
        setValues(next);
        onDraftChange?.(next);
      }}
      onMobileChange={(name, value) => setMobileValues(withValue(mobileValues, name, value))}
      onReset={() => {
        const fresh = recordValuesFor(snippet);
        setValues(fresh);
        setMobileValues(recordMobileValuesFor(snippet));
        onDraftChange?.(fresh);
      }}
    />
  );
}

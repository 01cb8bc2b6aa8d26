// The form over a snippet's declared parameters. It never writes to the store: it shows the values it is
// given and reports each change; its callers decide what a change means. Changes are live.

import { useId, useState, type ChangeEvent } from 'react';

import type { ParameterV2, SnippetV2 } from '../../corpus/snippetRecord';
import type { JsonValue } from '../../ir/types';
import { scriptAddressRefusal } from '../../services/properties/values';
import {
  controlKindFor,
  desktopOptionsFor,
  desktopValueFor,
  editedValueFor,
  groupedParameters,
  hasMobileOverride,
  hexFor,
  mobileOptionsFor,
  mobileSliderBoundsFor,
  sliderBoundsFor,
  textFor,
  valueFromText,
  type ParameterValues,
  type SliderBounds,
} from '../../services/params/values';
import { useLiveDraft } from '../shared/drafts';

export interface ParameterFormProps {
  snippet: SnippetV2;
  values: ParameterValues;
  mobileValues: ParameterValues;
  mobile: boolean;
  onChange(name: string, value: JsonValue): void;
  onMobileChange(name: string, value: JsonValue): void;
  onReset?: () => void;
  /** A burst of changes from one control has ended (the pointer was released or the control was left). */
  onSettle?: () => void;
  testIdPrefix?: string;
}

export const NO_PARAMETERS = 'This snippet exposes no parameters.';
export const MOBILE_WIDTH_NOTE = 'Editing at a mobile width.';

interface ControlProps {
  parameter: ParameterV2;
  edited: JsonValue;
  bounds: SliderBounds;
  options: string[];
  commit(text: string): void;
  testId: string;
}

function SliderControl({ parameter, edited, bounds, commit, testId }: ControlProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const number = typeof edited === 'number' && Number.isFinite(edited) ? edited : bounds.min;
  const unparsed = draft !== null && valueFromText(parameter, draft) === null && draft.trim() !== '';
  return (
    <>
      <input
        type="range"
        aria-label={parameter.label}
        data-testid={testId}
        min={bounds.min}
        max={bounds.max}
        step={bounds.step}
        value={number}
        onChange={(event) => {
          setDraft(null);
          commit(event.target.value);
        }}
      />
      <input
        type="number"
        aria-label={`${parameter.label} value`}
        data-testid={`${testId}-value`}
        min={bounds.min}
        max={bounds.max}
        step={bounds.step}
        value={draft ?? String(number)}
        onChange={(event) => {
          setDraft(event.target.value);
          commit(event.target.value);
        }}
        onBlur={() => setDraft(null)}
      />
      {unparsed ? (
        <p
          className="props-alert"
          role="alert"
        >{`${parameter.label} takes a number, and “${draft}” is not one, so it was not written.`}</p>
      ) : null}
    </>
  );
}

function ControlFor(props: ControlProps & { id: string }) {
  const { parameter, edited, options, commit, testId, id } = props;
  // The typed text of the text fields: written at each keystroke, shown as typed until the field is left.
  const live = useLiveDraft(textFor(edited), commit);
  const typing = {
    value: live.shown,
    onChange: (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => live.onChange(event.target.value),
    onBlur: live.onBlur,
  };
  switch (controlKindFor(parameter)) {
    case 'textarea':
      return <textarea id={id} data-testid={testId} {...typing} />;
    case 'color':
      return (
        <span className="params-colour">
          <input
            type="color"
            aria-label={`${parameter.label} picker`}
            value={hexFor(edited)}
            onChange={(event) => commit(event.target.value)}
          />
          <input id={id} type="text" data-testid={testId} placeholder="#5aa9ff" {...typing} />
        </span>
      );
    case 'toggle':
      return (
        <input
          id={id}
          type="checkbox"
          data-testid={testId}
          checked={edited === true}
          onChange={(event) => commit(event.target.checked ? 'true' : 'false')}
        />
      );
    case 'select':
      return (
        <select id={id} data-testid={testId} value={textFor(edited)} onChange={(event) => commit(event.target.value)}>
          {options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      );
    case 'path':
      return (
        <input
          id={id}
          type="text"
          data-testid={testId}
          placeholder={parameter.type === 'url' ? 'https://example.com/' : 'images/logo.png'}
          {...typing}
        />
      );
    case 'slider':
      return <SliderControl {...props} />;
    default:
      return <input id={id} type="text" data-testid={testId} {...typing} />;
  }
}

function MobileOverride({
  parameter,
  values,
  onMobileChange,
  edited,
}: {
  parameter: ParameterV2;
  values: ParameterValues;
  edited: JsonValue;
  onMobileChange(name: string, value: JsonValue): void;
}) {
  const override = textFor(parameter.mobile_override);
  return (
    <div className="params-mobile">
      <p className="props-note">{`Desktop width uses ${textFor(desktopValueFor(parameter, values))}.`}</p>
      {textFor(edited) === override ? null : (
        <button type="button" onClick={() => onMobileChange(parameter.name, parameter.mobile_override as JsonValue)}>
          {parameter.type === 'color' ? (
            <span
              className="params-swatch"
              style={{ background: hexFor(parameter.mobile_override) }}
              aria-hidden="true"
            />
          ) : null}
          {`Use the record's ${override}`}
        </button>
      )}
    </div>
  );
}

function ParameterControl({ parameter, form }: { parameter: ParameterV2; form: ParameterFormProps }) {
  const id = useId();
  const [refused, setRefused] = useState('');
  const { values, mobileValues, mobile } = form;
  const edited = editedValueFor(parameter, values, mobileValues, mobile);
  const bounds = mobile ? mobileSliderBoundsFor(parameter) : sliderBoundsFor(parameter);
  const options = mobile ? mobileOptionsFor(parameter) : desktopOptionsFor(parameter, textFor(edited));
  const overridden = hasMobileOverride(parameter);
  const commit = (text: string) => {
    const value = valueFromText(parameter, text);
    if (value === null) return;
    const refusal = controlKindFor(parameter) === 'path' ? scriptAddressRefusal(text, parameter.label) : null;
    setRefused(refusal ?? '');
    if (refusal !== null) return;
    if (mobile) form.onMobileChange(parameter.name, value);
    else form.onChange(parameter.name, value);
  };
  const testId = `${form.testIdPrefix ?? 'param'}-${parameter.name}`;
  return (
    <div className="props-field params-control" data-kind={controlKindFor(parameter)}>
      <label htmlFor={id}>{parameter.label}</label>
      <ControlFor
        id={id}
        parameter={parameter}
        edited={edited}
        bounds={bounds}
        options={options}
        commit={commit}
        testId={testId}
      />
      {refused === '' ? null : (
        <p className="props-alert" role="alert">
          {refused}
        </p>
      )}
      {mobile && overridden ? (
        <MobileOverride parameter={parameter} values={values} edited={edited} onMobileChange={form.onMobileChange} />
      ) : null}
      {overridden ? (
        <p className="props-note">
          {mobile
            ? 'This is the mobile value. The desktop width uses its own.'
            : `This parameter declares a mobile value, ${textFor(parameter.mobile_override)}.`}
        </p>
      ) : null}
    </div>
  );
}

export function ParameterForm(props: ParameterFormProps) {
  const parameters = props.snippet.parameters ?? [];
  if (parameters.length === 0) {
    return (
      <p className="props-note" role="status">
        {NO_PARAMETERS}
      </p>
    );
  }
  return (
    <div className="params-form" onBlur={props.onSettle} onPointerUp={props.onSettle}>
      {props.mobile ? <p className="props-note">{MOBILE_WIDTH_NOTE}</p> : null}
      {groupedParameters(parameters).map((group) => (
        <fieldset key={group.group} className="params-group">
          <legend>{group.group}</legend>
          {group.parameters.map((parameter) => (
            <ParameterControl key={parameter.name} parameter={parameter} form={props} />
          ))}
        </fieldset>
      ))}
      {props.onReset === undefined ? null : (
        <button type="button" onClick={props.onReset}>
          Reset to defaults
        </button>
      )}
    </div>
  );
}

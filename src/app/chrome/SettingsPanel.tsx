import { useState } from 'react';
import { ProviderSetupPanel } from '../providers/ProviderSetupPanel';
import { THEMES } from '../../services/theme/themes';
import { readChromeSettings, writeChromeSettings, type ChromeSettings } from '../../services/chrome/chromeSettings';

interface Option<T extends string> {
  value: T;
  label: string;
  note: string;
}

const WALLPAPER_OPTIONS: readonly Option<ChromeSettings['wallpaperStrength']>[] = [
  { value: 'off', label: 'No wallpaper', note: 'The plain surface, with no pattern anywhere.' },
  {
    value: 'ground',
    label: 'Wallpaper on the ground',
    note: 'The pattern fills the space between the panels; no text sits on it.',
  },
  {
    value: 'panels',
    label: 'Wallpaper through the panels',
    note: 'The panels turn translucent, so the pattern shows behind their text.',
  },
];

const MOTION_OPTIONS: readonly Option<ChromeSettings['reducedMotion']>[] = [
  { value: 'system', label: 'Follow the system', note: 'Still or moving as the operating system asks.' },
  {
    value: 'reduced',
    label: 'Always reduce motion',
    note: 'The coin holds still, and waiting surfaces say in words what they wait for.',
  },
  { value: 'full', label: 'Always allow motion', note: 'The coin turns, whatever the system asks.' },
];

const THEME_OPTIONS: readonly Option<ChromeSettings['themeId']>[] = THEMES.map((theme) => ({
  value: theme.id,
  label: theme.name,
  note: theme.description,
}));

function RadioGroup<T extends string>(props: {
  legend: string;
  name: string;
  options: readonly Option<T>[];
  value: T;
  onChoose: (value: T) => void;
}) {
  return (
    <fieldset className="settings-group">
      <legend className="section-title">{props.legend}</legend>
      {props.options.map((option) => (
        <label key={option.value} className="settings-option">
          <input
            type="radio"
            name={props.name}
            value={option.value}
            checked={props.value === option.value}
            onChange={() => props.onChoose(option.value)}
          />
          <span className="settings-option-text">
            <span className="settings-option-name">{option.label}</span>
            <span className="settings-option-note">{option.note}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

/** The Settings dialog's body: it writes the choice, and the shell repaints from the announcement. */
export function SettingsPanel({ projectId }: { projectId: string }) {
  const [copy, setCopy] = useState(readChromeSettings);
  const choose = (change: Partial<ChromeSettings>) => {
    const next = { ...copy, ...change };
    setCopy(next);
    writeChromeSettings(next);
  };
  return (
    <section className="settings-panel" aria-labelledby="settings-title">
      <h2 id="settings-title" className="panel-header">
        Settings
      </h2>
      <RadioGroup
        legend="Theme"
        name="settings-theme"
        options={THEME_OPTIONS}
        value={copy.themeId}
        onChoose={(themeId) => choose({ themeId })}
      />
      <RadioGroup
        legend="Wallpaper"
        name="settings-wallpaper"
        options={WALLPAPER_OPTIONS}
        value={copy.wallpaperStrength}
        onChoose={(wallpaperStrength) => choose({ wallpaperStrength })}
      />
      <RadioGroup
        legend="Reduced motion"
        name="settings-motion"
        options={MOTION_OPTIONS}
        value={copy.reducedMotion}
        onChoose={(reducedMotion) => choose({ reducedMotion })}
      />
      <ProviderSetupPanel projectId={projectId} />
    </section>
  );
}

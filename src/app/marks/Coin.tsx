import obverse128 from '../../assets/mark/obverse-128.png';
import reverse128 from '../../assets/mark/reverse-128.png';
import obverse32 from '../../assets/mark/obverse-32.png?inline';
import reverse32 from '../../assets/mark/reverse-32.png?inline';
import { useMotionStillness } from './useMotionStillness';

export type CoinSize = 'splash' | 'indicator';

const FACES: Record<CoinSize, [front: string, back: string]> = {
  splash: [obverse128, reverse128],
  indicator: [obverse32, reverse32],
};

/** The application's mark as a turning two-faced coin; still when motion is stilled. */
export function Coin({ size }: { size: CoinSize }) {
  const still = useMotionStillness();
  const [front, back] = FACES[size];
  return (
    <span className={`ui-coin ui-coin-${size}${still ? ' ui-coin-still' : ''}`} aria-hidden="true">
      <span className="ui-coin-turn">
        <img className="ui-coin-face ui-coin-front" src={front} alt="" draggable={false} />
        <img className="ui-coin-face ui-coin-back" src={back} alt="" draggable={false} />
      </span>
      <span className="ui-coin-sheen" />
    </span>
  );
}
